# The installer front end (`instzef`): `main` and the dialog procedures (instzef.cpp), the
# settings (settings.cpp), the desktop steps (objects.cpp), the dialog templates (templates.cpp)
# and the icons (resources/), on the Qt window-system layer.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

# The program's resources: dialog templates and icons. Object files, so that every program that
# links them carries them whole, as resources bound into an executable.
qt6_add_resources(instzef_icon_sources ${CMAKE_CURRENT_LIST_DIR}/resources/instzef.qrc)
add_library(instzef_resources OBJECT ${CMAKE_CURRENT_LIST_DIR}/templates.cpp ${instzef_icon_sources})
target_include_directories(instzef_resources PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(instzef_resources PUBLIC os2def Qt6::Core)

# Settings and desktop steps, for the program and for the tests that drive the dialogs.
add_library(instzef_frontend STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/objects.cpp
)
target_include_directories(instzef_frontend PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(instzef_frontend PUBLIC os2def instfile pmqt pmprf pmwp)

add_executable(instzef ${CMAKE_CURRENT_LIST_DIR}/instzef.cpp)
target_link_libraries(instzef PRIVATE instzef_resources instzef_frontend)
