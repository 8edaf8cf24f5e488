# `cmake --install` puts the program where a desktop finds it: the binary, its resources,
# the desktop entry with the image types it opens, the icon and the AppStream metadata.
include(GNUInstallDirs)
if(TARGET lumiscope)
  install(TARGETS lumiscope RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The bundle looks for ../share/lumiscope/resources beside the installed program.
install(DIRECTORY ${PROJECT_BINARY_DIR}/resources/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lumiscope/resources
        PATTERN desktop EXCLUDE)
set(lumi_desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
install(FILES ${lumi_desktop_dir}/lumiscope.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${lumi_desktop_dir}/lumiscope.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${lumi_desktop_dir}/com.quorvel.Lumiscope.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The host plug-ins and the launcher bridge go together into the folder the plug-in
# installation copies from.
foreach(plugin QuorvelPlugin QVApertureEditPlugin)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION lib/lumiscope/plug-ins)
  endif()
endforeach()
if(TARGET QVLauncherBridge)
  install(TARGETS QVLauncherBridge RUNTIME DESTINATION lib/lumiscope/plug-ins)
endif()
# The photo library's editing extension finds the resources from its own folder.
if(TARGET retouchlet)
  install(TARGETS retouchlet LIBRARY DESTINATION lib/lumiscope)
endif()
