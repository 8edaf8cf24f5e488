# Installs the build into a scratch prefix and checks that a desktop finds the program:
# the binary, the desktop entry (valid, with the image types), the icon and valid AppStream
# metadata. Run with -DBUILD=<build dir> -DPREFIX=<scratch dir>.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
set(desktop ${PREFIX}/share/applications/lumiscope.desktop)
set(metainfo ${PREFIX}/share/metainfo/com.quorvel.Lumiscope.metainfo.xml)
foreach(f ${PREFIX}/bin/lumiscope ${desktop} ${metainfo}
          ${PREFIX}/share/icons/hicolor/scalable/apps/lumiscope.svg
          ${PREFIX}/share/lumiscope/resources/strings/Localizable.strings)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(READ ${desktop} entry)
foreach(type image/jpeg image/tiff image/png image/bmp image/jp2 image/x-exr x-scheme-handler/lumiscope
             image/vnd.adobe.photoshop image/x-adobe-dng image/x-nikon-nef)
  string(FIND "${entry}" "${type};" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry does not list ${type}")
  endif()
endforeach()
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(APPSTREAMCLI appstreamcli)
if(NOT DESKTOP_FILE_VALIDATE OR NOT APPSTREAMCLI)
  message(FATAL_ERROR "desktop-file-validate or appstreamcli missing: run scripts/install-deps")
endif()
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${desktop} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${metainfo} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate: ${out}")
endif()
# The installed program finds its resources and answers --help without a display.
execute_process(COMMAND ${PREFIX}/bin/lumiscope --help RESULT_VARIABLE rc OUTPUT_VARIABLE out)
string(FIND "${out}" "-QVShouldProcessAutomatically" at)
if(NOT rc EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "lumiscope --help: ${rc} ${out}")
endif()
file(REMOVE_RECURSE ${PREFIX})
