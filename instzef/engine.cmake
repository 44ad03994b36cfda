# The installation engine (`instfile`): install sequence, path routines, copy-out, clean-up list,
# program start and the status messages. The executable that links it chooses the window-system
# layer that implements WinMessageBox (pmtext or pmqt).
add_library(instfile STATIC
  ${CMAKE_CURRENT_LIST_DIR}/instfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/copyout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cleanup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/messages.cpp
)
target_include_directories(instfile PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(instfile PUBLIC unarj doscalls os2def pkglayout)
