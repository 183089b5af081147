# `cmake --install` (`make install PREFIX=...`, by default into ~/.local): the application bundle
# with its agent, extension and tools, the Final Cut stand-in beside it, the desktop entries (the
# application, the chat panel and the "quorvel://" scheme handler), the panel's program
# "bin/quorvel-panel", the icon and the agent's systemd user units, all below the prefix: with ~/.local the user's own application and unit folders. Nothing runs as
# root and nothing outside the prefix is written. The prefix keeps a list of what was installed,
# "lib/quorvel/install_manifest.txt", from which `make uninstall` removes exactly that.

set(QUORVEL_INSTALL_APPS "lib/quorvel")
set(app "${QUORVEL_INSTALL_APPS}/Quorvel.app/Contents")
set(QUORVEL_INSTALL_TEMPLATES "${PROJECT_SOURCE_DIR}/resources/install")

# Which shared folders this installation creates (those of the applications are its own anyway);
# a reinstallation keeps what the first one recorded.
install(CODE [[
  set(QUORVEL_INSTALL_MANIFEST "${CMAKE_INSTALL_PREFIX}/lib/quorvel/install_manifest.txt")
  set(QUORVEL_INSTALL_CREATED_FOLDERS "")
  foreach(folder "" bin lib lib/quorvel share share/applications share/icons share/icons/hicolor
                 share/icons/hicolor/scalable share/icons/hicolor/scalable/apps share/systemd share/systemd/user)
    string(REGEX REPLACE "/$" "" path "${CMAKE_INSTALL_PREFIX}/${folder}")
    if(NOT IS_DIRECTORY "${path}")
      list(APPEND QUORVEL_INSTALL_CREATED_FOLDERS "${path}")
    endif()
  endforeach()
  if(EXISTS "${QUORVEL_INSTALL_MANIFEST}")
    file(STRINGS "${QUORVEL_INSTALL_MANIFEST}" recorded REGEX "^folder ")
    foreach(line IN LISTS recorded)
      string(SUBSTRING "${line}" 7 -1 path)
      list(APPEND QUORVEL_INSTALL_CREATED_FOLDERS "${path}")
    endforeach()
    list(REMOVE_DUPLICATES QUORVEL_INSTALL_CREATED_FOLDERS)
  endif()
  # Desktop entries and units name the installed programs; a path they cannot quote is refused.
  if(CMAKE_INSTALL_PREFIX MATCHES "[\"`$\\%\n]")
    message(FATAL_ERROR "Quorvel cannot be installed below ${CMAKE_INSTALL_PREFIX}: a desktop entry cannot name that path.")
  endif()
]])

# The application bundle, laid out as the build lays it out.
install(TARGETS Quorvel RUNTIME DESTINATION "${app}/MacOS")
install(TARGETS QuorvelFinalCutAgent RUNTIME DESTINATION "${app}/Library/LaunchServices")
install(TARGETS QuorvelDazovUreZezazadi RUNTIME DESTINATION "${app}/PlugIns/QuorvelDazovUreZezazadi.appex/Contents/MacOS")
install(FILES "${QUORVEL_APP_DIR}/Info.plist" DESTINATION "${app}")
install(FILES "${QUORVEL_APP_EXTENSION_DIR}/Info.plist" DESTINATION "${app}/PlugIns/QuorvelDazovUreZezazadi.appex/Contents")
install(FILES "${QUORVEL_APP_LAUNCH_AGENTS_DIR}/com.quorvellabs.QuorvelApp.FinalCutAgent.plist"
        DESTINATION "${app}/Library/LaunchAgents")
install(DIRECTORY "${QUORVEL_APP_RESOURCES_DIR}" "${QUORVEL_APP_DIR}/Frameworks" DESTINATION "${app}" USE_SOURCE_PERMISSIONS)

# Final Cut's stand-in: its application tree beside the bundle, where the companion finds it,
# and the program that plays the running Final Cut Pro.
install(DIRECTORY "${QUORVEL_FCP_STANDIN_APP}" DESTINATION "${QUORVEL_INSTALL_APPS}" USE_SOURCE_PERMISSIONS)
install(TARGETS finalcut-standin RUNTIME DESTINATION bin)

install(FILES "${QUORVEL_INSTALL_TEMPLATES}/quorvellabs.QuorvelApp.svg" DESTINATION share/icons/hicolor/scalable/apps)
install(FILES "${QUORVEL_INSTALL_TEMPLATES}/com.quorvellabs.QuorvelApp.FinalCutAgent.socket" DESTINATION share/systemd/user)

# The entries and the service unit name the installed programs, known only once the prefix is.
install(CODE "set(QUORVEL_INSTALL_TEMPLATES \"${QUORVEL_INSTALL_TEMPLATES}\")
  set(QUORVEL_INSTALL_STAGING \"${CMAKE_BINARY_DIR}/install-staging\")")
install(CODE [[
  set(contents "${CMAKE_INSTALL_PREFIX}/lib/quorvel/Quorvel.app/Contents")
  set(QUORVEL_DESKTOP_EXEC "\"${contents}/MacOS/Quorvel\"")
  set(panel "${contents}/PlugIns/QuorvelDazovUreZezazadi.appex/Contents/MacOS/QuorvelDazovUreZezazadi")
  set(QUORVEL_PANEL_EXEC "\"${panel}\"")
  set(QUORVEL_UNIT_EXEC "\"${contents}/Library/LaunchServices/QuorvelFinalCutAgent\"")
  file(REMOVE_RECURSE "${QUORVEL_INSTALL_STAGING}")
  set(entries quorvellabs.QuorvelApp.desktop quorvellabs.QuorvelApp.DazovUreZezazadi.desktop quorvel-url-handler.desktop)
  foreach(entry IN LISTS entries)
    configure_file("${QUORVEL_INSTALL_TEMPLATES}/${entry}.in" "${QUORVEL_INSTALL_STAGING}/applications/${entry}" @ONLY)
  endforeach()
  configure_file("${QUORVEL_INSTALL_TEMPLATES}/com.quorvellabs.QuorvelApp.FinalCutAgent.service.in"
                 "${QUORVEL_INSTALL_STAGING}/systemd/com.quorvellabs.QuorvelApp.FinalCutAgent.service" @ONLY)
  list(TRANSFORM entries PREPEND "${QUORVEL_INSTALL_STAGING}/applications/")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES ${entries})
  # On Linux the panel is no extension inside Final Cut but a program of its own: the user starts
  # it from its desktop entry or as quorvel-panel, a link into the bundle (the panel finds the
  # application beside itself through the link's target).
  file(RELATIVE_PATH target "${CMAKE_INSTALL_PREFIX}/bin" "${panel}")
  file(MAKE_DIRECTORY "${QUORVEL_INSTALL_STAGING}/bin")
  file(CREATE_LINK "${target}" "${QUORVEL_INSTALL_STAGING}/bin/quorvel-panel" SYMBOLIC)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" TYPE PROGRAM FILES "${QUORVEL_INSTALL_STAGING}/bin/quorvel-panel")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/systemd/user" TYPE FILE
       FILES "${QUORVEL_INSTALL_STAGING}/systemd/com.quorvellabs.QuorvelApp.FinalCutAgent.service")
]])

# Last: the list of what this installation put in place, for `make uninstall`.
install(CODE [[
  set(lines "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    string(APPEND lines "file ${file}\n")
  endforeach()
  string(APPEND lines "file ${QUORVEL_INSTALL_MANIFEST}\n")
  foreach(folder IN LISTS QUORVEL_INSTALL_CREATED_FOLDERS)
    string(APPEND lines "folder ${folder}\n")
  endforeach()
  file(WRITE "${QUORVEL_INSTALL_MANIFEST}" "${lines}")
  message(STATUS "Installed Quorvel's ${CMAKE_INSTALL_CONFIG_NAME} build below ${CMAKE_INSTALL_PREFIX}; `make uninstall PREFIX=\"${CMAKE_INSTALL_PREFIX}\"` removes it.")
]])
