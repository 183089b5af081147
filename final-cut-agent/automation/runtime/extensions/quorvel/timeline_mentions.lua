-- The timeline-mention reads of the background agent: dispatch({operation = ...}) answers
-- "current_selection_status" and "current_selection_resolve" with one table.
local fcp = require("cp.apple.finalcutpro")

local mentions = {}

local function failure(code, message)
  return { success = false, error = { code = code, message = message } }
end

local function readSelection()
  if not fcp.isRunning() then
    return nil, failure("final_cut_not_running", "Final Cut Pro is not running.")
  end
  local window = fcp.mainWindow()
  if not window then
    return nil, failure("final_cut_window_unavailable", "Final Cut Pro shows no window that Accessibility can read.")
  end
  return { projectName = fcp.displayedProjectName(window), clips = fcp.selectedTimelineClips(window) }
end

local operations = {}

function operations.current_selection_status()
  local selection, problem = readSelection()
  if not selection then
    return problem
  end
  return { success = true, selection_count = #selection.clips, displayed_project_name = selection.projectName }
end

function operations.current_selection_resolve()
  local selection, problem = readSelection()
  if not selection then
    return problem
  end
  return { success = true, displayed_project_name = selection.projectName, clips = selection.clips }
end

function mentions.dispatch(request)
  local operation = type(request) == "table" and operations[request.operation]
  if not operation then
    return failure("unknown_operation", "Unknown timeline mention operation.")
  end
  return operation()
end

return mentions
