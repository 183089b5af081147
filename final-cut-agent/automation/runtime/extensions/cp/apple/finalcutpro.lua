-- Final Cut Pro as the runtime sees it: the running application and the parts of its window
-- that Accessibility exposes.
local application = require("hs.application")
local ax = require("hs.axuielement")

local fcp = {}

fcp.bundleIDs = { "com.apple.FinalCut", "com.apple.FinalCutApp", "com.apple.FinalCutTrial" }

local PROJECT_BUTTON = "editor/timelineContainer/toolbar/projectNamePopUpButton"
local MAXIMUM_DEPTH = 20
local NODE_BUDGET = 20000

-- The running Final Cut Pro with the lowest process identifier, or nil.
function fcp.application()
  local found
  for _, bundleID in ipairs(fcp.bundleIDs) do
    for _, app in ipairs(application.applicationsForBundleID(bundleID)) do
      if not found or app:pid() < found:pid() then
        found = app
      end
    end
  end
  return found
end

function fcp.isRunning()
  return fcp.application() ~= nil
end

-- The main window's Accessibility element, or nil.
function fcp.mainWindow()
  local app = fcp.application()
  if not app then
    return nil
  end
  local element = ax.applicationElement(app)
  element:setTimeout(0.5)
  return element:attributeValue("AXMainWindow")
end

-- The first element below root (root included), depth first, for which matches(element) is
-- true; the walk is bounded in depth and in the number of elements read.
function fcp.findElement(root, matches)
  local budget = NODE_BUDGET
  local function walk(element, depth)
    if depth > MAXIMUM_DEPTH or budget <= 0 then
      return nil
    end
    budget = budget - 1
    if matches(element) then
      return element
    end
    for _, child in ipairs(element:attributeValue("AXChildren") or {}) do
      local found = walk(child, depth + 1)
      if found then
        return found
      end
    end
    return nil
  end
  return walk(root, 0)
end

local function trimmed(text)
  if type(text) ~= "string" then
    return nil
  end
  local result = text:match("^%s*(.-)%s*$")
  if result == "" then
    return nil
  end
  return result
end

-- The title of the project the timeline shows, or nil.
function fcp.displayedProjectName(window)
  window = window or fcp.mainWindow()
  if not window then
    return nil
  end
  local button = fcp.findElement(window, function(element)
    return element:attributeValue("AXIdentifier") == PROJECT_BUTTON
  end)
  if not button then
    return nil
  end
  return trimmed(button:attributeValue("AXTitle")) or trimmed(button:attributeValue("AXHelp"))
    or trimmed(button:attributeValue("AXValue"))
end

-- The timeline layout area of the window, or nil.
function fcp.timelineArea(window)
  window = window or fcp.mainWindow()
  if not window then
    return nil
  end
  return fcp.findElement(window, function(element)
    return element:attributeValue("AXRole") == "AXLayoutArea" and element:attributeValue("AXSubrole") == "AXTimeline"
  end)
end

-- An element's on-screen rectangle {x, y, width, height} from its "AXFrame", or nil.
function fcp.frame(element)
  local text = element:attributeValue("AXFrame")
  if type(text) ~= "string" then
    return nil
  end
  local x, y, width, height = text:match("^(%S+) (%S+) (%S+) (%S+)$")
  if not x then
    return nil
  end
  return { x = tonumber(x), y = tonumber(y), width = tonumber(width), height = tonumber(height) }
end

-- The selected clips on the timeline, in the order the timeline lists them: tables with the
-- clip's name, its frame and its start and length as fractions of the project's length. The
-- timeline area spans the whole project, so the fractions come from the clip's frame against
-- the area's; a clip without a frame has no fractions.
function fcp.selectedTimelineClips(window)
  local area = fcp.timelineArea(window)
  local clips = {}
  if not area then
    return clips
  end
  local span = fcp.frame(area)
  for _, item in ipairs(area:attributeValue("AXChildren") or {}) do
    if item:attributeValue("AXRole") == "AXLayoutItem" and item:attributeValue("AXSelected") == 1 then
      local frame = fcp.frame(item)
      local clip = { name = item:attributeValue("AXTitle"), frame = frame }
      if frame and span and span.width and span.width > 0 then
        clip.normalized_timeline_start = (frame.x - span.x) / span.width
        clip.normalized_duration = frame.width / span.width
      end
      clips[#clips + 1] = clip
    end
  end
  return clips
end

return fcp
