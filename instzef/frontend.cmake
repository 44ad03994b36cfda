# The installer front end (`instzef`): `main` and the dialog procedures (instzef.cpp), the command
# line (cmdline.cpp), the settings (settings.cpp), the desktop steps (objects.cpp), the dialog
# templates (templates.cpp) and the back ends it offers (backends.cpp): the terminal, linked in,
# and the Qt module, carried inside the executable and loaded only when a display may answer.
#
# The installer needs nothing at load time but the C library and the loader: the C++ runtime
# and ncurses are linked statically and none of their symbols is exported. Sanitizer builds link
# normally (the sanitizer runtimes are shared libraries).

# The dialog templates, bound into every program that shows the dialogs.
add_library(instzef_templates OBJECT ${CMAKE_CURRENT_LIST_DIR}/templates.cpp)
target_include_directories(instzef_templates PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(instzef_templates PUBLIC os2def)

# Settings, desktop steps and the command line, for the program and for the tests.
add_library(instzef_frontend STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cmdline.cpp
)
target_include_directories(instzef_frontend PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(instzef_frontend PRIVATE INSTZEF_VERSION="${PROJECT_VERSION}")
target_link_libraries(instzef_frontend PUBLIC os2def instfile pkgread pmwin pmprf pmwp)

add_executable(instzef ${CMAKE_CURRENT_LIST_DIR}/instzef.cpp ${CMAKE_CURRENT_LIST_DIR}/backends.cpp)
target_link_libraries(instzef PRIVATE instzef_templates instzef_frontend pmcurses pmwin)

if(ZEF_GUI)
  # The Qt back end as a module, stripped unless sanitized, bound into the installer.
  add_library(instzef_qt MODULE ${PROJECT_SOURCE_DIR}/platform/pmqt/module.cpp)
  target_link_libraries(instzef_qt PRIVATE pmqt instzef_icons)
  set_target_properties(instzef_qt PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(instzef_qt PRIVATE -Wl,--exclude-libs,ALL -Wl,-z,defs)
  set(qt_module_carried ${CMAKE_CURRENT_BINARY_DIR}/instzef_qt.carried.so)
  if(ZEF_SANITIZE)
    set(carry_command ${CMAKE_COMMAND} -E copy $<TARGET_FILE:instzef_qt> ${qt_module_carried})
  else()
    set(carry_command ${CMAKE_STRIP} --strip-unneeded -o ${qt_module_carried}
                      $<TARGET_FILE:instzef_qt>)
  endif()
  add_custom_command(OUTPUT ${qt_module_carried} COMMAND ${carry_command}
                     DEPENDS instzef_qt VERBATIM)
  add_custom_target(instzef_qt_carried DEPENDS ${qt_module_carried})
  add_dependencies(instzef instzef_qt_carried)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/backends.cpp PROPERTIES
                              OBJECT_DEPENDS ${qt_module_carried})
  target_compile_definitions(instzef PRIVATE INSTZEF_QT_MODULE="${qt_module_carried}")
endif()

if(NOT ZEF_SANITIZE AND NOT ZEF_FUZZ)
  target_link_options(instzef PRIVATE -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL
                      -Wl,--gc-sections -Wl,--as-needed)
  target_compile_options(instzef PRIVATE -ffunction-sections -fdata-sections)
  # Every package carries the installer: it goes stripped, its debug information stays beside
  # it in the build (instzef.debug, found through the debug link).
  add_custom_command(TARGET instzef POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:instzef> $<TARGET_FILE:instzef>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:instzef>.debug
            $<TARGET_FILE:instzef>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:instzef> VERBATIM)
endif()
