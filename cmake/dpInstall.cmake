# Installation as a desktop program (GNUInstallDirs layout) and the Debian
# package made from it with CPack. Everything versioned takes PROJECT_VERSION
# from the project() line of the top-level CMakeLists.txt.

include(GNUInstallDirs)

set(QUELLORA_APP_ID org.quellora.Quellora)
# The day the version above was released; it dates the AppStream release
# entry, the Debian changelog and the man pages.
set(QUELLORA_RELEASE_DATE 2026-12-22)
set(QUELLORA_HOMEPAGE https://quellora.org/)
set(QUELLORA_MAINTAINER "Quellora maintainers <maintainers@quellora.org>")

set(dist_in ${PROJECT_SOURCE_DIR}/dist)
set(dist_out ${PROJECT_BINARY_DIR}/dist)
set(quellora_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quellora)

function(quellora_require_tool variable program package)
  find_program(${variable} ${program})
  if(NOT ${variable})
    message(FATAL_ERROR "${program} is needed to build the desktop files; "
                        "install the Debian package ${package} (scripts/bootstrap does)")
  endif()
endfunction()
quellora_require_tool(QUELLORA_SCDOC scdoc scdoc)
quellora_require_tool(QUELLORA_RSVG_CONVERT rsvg-convert librsvg2-bin)
quellora_require_tool(QUELLORA_GZIP gzip gzip)

# The release date as seconds since 1970 (for reproducible man page dates)
# and in the form of a Debian changelog's trailer line.
function(quellora_release_times date epoch_var rfc2822_var)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" valid "${date}")
  if(NOT valid)
    message(FATAL_ERROR "QUELLORA_RELEASE_DATE must be YYYY-MM-DD, not \"${date}\"")
  endif()
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  # Days since 1970-01-01 from the civil date (proleptic Gregorian calendar).
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR shifted "${m} + 9")
  else()
    math(EXPR shifted "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${shifted} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR epoch "${days} * 86400")
  math(EXPR weekday "(${days} + 4) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  list(GET weekdays ${weekday} weekday_name)
  math(EXPR month_index "${CMAKE_MATCH_2} - 1")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET months ${month_index} month_name)
  set(${epoch_var} ${epoch} PARENT_SCOPE)
  set(${rfc2822_var}
      "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${CMAKE_MATCH_1} 00:00:00 +0000"
      PARENT_SCOPE)
endfunction()
quellora_release_times(${QUELLORA_RELEASE_DATE} QUELLORA_RELEASE_EPOCH
                       QUELLORA_RELEASE_DATE_RFC2822)

# The version, application id and license for the program's own texts
# (About box, --version): link quellora_version and include "Version.h".
configure_file(${dist_in}/Version.h.in ${PROJECT_BINARY_DIR}/generated/Version.h @ONLY)
add_library(quellora_version INTERFACE)
target_include_directories(quellora_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

configure_file(${dist_in}/${QUELLORA_APP_ID}.metainfo.xml.in
               ${dist_out}/${QUELLORA_APP_ID}.metainfo.xml @ONLY)
configure_file(${dist_in}/debian/changelog.in ${dist_out}/changelog @ONLY)

# Files compressed as Debian wants them: best compression, no name or time
# stamp inside, so a rebuild gives the same bytes.
set(generated_files)
function(quellora_gzip input output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${QUELLORA_GZIP} -9nc ${input} > ${output}
                     DEPENDS ${input}
                     VERBATIM)
  set(generated_files ${generated_files} ${output} PARENT_SCOPE)
endfunction()
quellora_gzip(${dist_out}/changelog ${dist_out}/changelog.gz)

set(man_pages quellora-cli)
if(TARGET quellora)
  list(APPEND man_pages quellora)
endif()
foreach(page IN LISTS man_pages)
  configure_file(${dist_in}/man/${page}.1.scd.in ${dist_out}/man/${page}.1.scd @ONLY)
  add_custom_command(
    OUTPUT ${dist_out}/man/${page}.1
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${QUELLORA_RELEASE_EPOCH}
            ${QUELLORA_SCDOC} < ${dist_out}/man/${page}.1.scd > ${dist_out}/man/${page}.1
    DEPENDS ${dist_out}/man/${page}.1.scd
    VERBATIM)
  quellora_gzip(${dist_out}/man/${page}.1 ${dist_out}/man/${page}.1.gz)
  install(FILES ${dist_out}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(icon_sizes 16 24 32 48 64 128 256 512)
set(icon_svg ${dist_in}/icons/${QUELLORA_APP_ID}.svg)
if(TARGET quellora)
  foreach(size IN LISTS icon_sizes)
    set(png ${dist_out}/icons/${size}x${size}/${QUELLORA_APP_ID}.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dist_out}/icons/${size}x${size}
      COMMAND ${QUELLORA_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${icon_svg}
      DEPENDS ${icon_svg}
      VERBATIM)
    list(APPEND generated_files ${png})
    install(FILES ${png}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()
add_custom_target(quellora_dist_files ALL DEPENDS ${generated_files})

install(TARGETS quellora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The runtime library: the shared library with its SONAME link, the header
# and the pkg-config file. The .pc file is written when installing, straight
# to its place, so that it names the prefix installed to (cmake --install
# --prefix included) and two installs at once do not share a file.
install(TARGETS libquellora LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/runtime/include/quellora/quellora.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quellora)
# The prefix stays a placeholder until then.
set(QUELLORA_PC_PREFIX "@QUELLORA_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/src/runtime/quellora.pc.in ${dist_out}/quellora.pc.in @ONLY)
install(CODE "
  set(QUELLORA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  file(READ \"${dist_out}/quellora.pc.in\" pc)
  string(CONFIGURE \"\${pc}\" pc @ONLY)
  set(pc_file \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/quellora.pc\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${pc_file}\")
  file(WRITE \"\$ENV{DESTDIR}\${pc_file}\" \"\${pc}\")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")
")
install(FILES ${dist_in}/completion/quellora-cli
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quellora/examples
        FILES_MATCHING PATTERN "*.crv")
install(FILES ${dist_in}/${QUELLORA_APP_ID}.mime.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages
        RENAME ${QUELLORA_APP_ID}.xml)
install(FILES ${dist_in}/debian/copyright ${dist_out}/changelog.gz DESTINATION ${quellora_docdir})
# The user guide, which Help → User Guide shows, with the pictures it names
# (the configuration is made again when the guide changes).
set(guide ${PROJECT_SOURCE_DIR}/docs/guide.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${guide})
file(STRINGS ${guide} guide_picture_lines REGEX "\\(screenshots/[^)]+\\.png\\)")
set(guide_pictures)
foreach(line IN LISTS guide_picture_lines)
  string(REGEX MATCHALL "screenshots/[^)]+\\.png" names "${line}")
  list(APPEND guide_pictures ${names})
endforeach()
list(REMOVE_DUPLICATES guide_pictures)
list(TRANSFORM guide_pictures PREPEND ${PROJECT_SOURCE_DIR}/docs/)
install(FILES ${guide} DESTINATION ${quellora_docdir})
install(FILES ${guide_pictures} DESTINATION ${quellora_docdir}/screenshots)
if(TARGET quellora)
  install(TARGETS quellora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${dist_in}/${QUELLORA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${dist_out}/${QUELLORA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
endif()

# A direct install (no DESTDIR, so not a package being staged) refreshes the
# desktop's caches itself, as a package's triggers would; a missing tool or a
# failure only leaves a cache as it was.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(share "${CMAKE_INSTALL_PREFIX}/share")
    foreach(refresh "update-mime-database;${share}/mime"
                    "update-desktop-database;-q;${share}/applications"
                    "gtk-update-icon-cache;-q;-t;${share}/icons/hicolor")
      list(POP_FRONT refresh tool)
      unset(tool_path)
      find_program(tool_path ${tool} NO_CACHE)
      if(tool_path)
        execute_process(COMMAND ${tool_path} ${refresh} OUTPUT_QUIET ERROR_QUIET)
      endif()
    endforeach()
  endif()
]])

# The Debian package (scripts/package builds it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quellora)
set(CPACK_PACKAGE_VENDOR "The Quellora developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUELLORA_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "design noise that changes over time")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUELLORA_HOMEPAGE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Stripped as Debian's own tools do: no symbols, and no compiler notes left
# in the .comment and .note sections.
find_program(QUELLORA_STRIP strip)
file(CONFIGURE OUTPUT ${dist_out}/strip-package.cmake @ONLY CONTENT [[
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
file(GLOB programs "${root}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "@QUELLORA_STRIP@" --remove-section=.comment --remove-section=.note
                          "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# Shared objects keep the symbols others link against: the runtime library
# and the plug-in modules.
file(GLOB_RECURSE modules "${root}/lib/*.so" "${root}/lib/*.so.*" "${root}/lib/*.clap")
foreach(module IN LISTS modules)
  if(NOT IS_SYMLINK "${module}")
    execute_process(COMMAND "@QUELLORA_STRIP@" --strip-unneeded --remove-section=.comment
                            --remove-section=.note "${module}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
]])
set(CPACK_PRE_BUILD_SCRIPTS ${dist_out}/strip-package.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUELLORA_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The runtime library's shlibs entry (what a package linking it depends on)
# and the ldconfig trigger, written here: CPack's own would call ldconfig
# from the maintainer scripts.
get_target_property(runtime_soversion libquellora SOVERSION)
file(WRITE ${dist_out}/debian/shlibs
     "libquellora ${runtime_soversion} quellora (>= ${PROJECT_VERSION})\n")
file(WRITE ${dist_out}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${dist_out}/debian/shlibs ${dist_out}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt loads the X11 and Wayland platform plugins at run time, so no linked
# library names their package; without one the window cannot open.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The summary above becomes the description's first line.
set(CPACK_PACKAGE_DESCRIPTION
    "Quellora is a workbench for designing noise that moves: white noise runs
through a chain of filters (low-pass, high-pass, band-pass, notch, peak and
shelving sections) and a final gain, and every frequency, bandwidth, filter
gain and the overall level follow Bezier curves drawn over time.
.
The result plays while it is edited, so a dragged node is heard about a
tenth of a second later. Designs such as gusting wind, rolling surf, risers
and sweeps are saved as small XML documents and rendered to WAV (16- or
24-bit, 32-bit float, RF64, Broadcast WAV), FLAC, Ogg Vorbis or Opus.
.
The package holds the program quellora and the command-line tool
quellora-cli, which renders, plays, converts and inspects documents, the
runtime library libquellora (with its C header and pkg-config file) that
plays a design inside a game, and the design as an LV2 and a CLAP
instrument plug-in.")
include(CPack)
