-- Bootstrap of the embedded automation runtime. The host calls it once with the extensions
-- folder and the native-modules folder, and keeps the table it returns as the start-up report.
local extensionsPath, nativeModulesPath = ...

local loaded = {}
for _, name in ipairs({ "hs.application", "hs.axuielement", "cp.apple.finalcutpro", "quorvel.timeline_mentions" }) do
  require(name)
  loaded[#loaded + 1] = name
end

return {
  runtime = "Quorvel automation runtime",
  lua = _VERSION,
  extensionsPath = extensionsPath,
  nativeModulesPath = nativeModulesPath,
  modules = table.concat(loaded, ", "),
}
