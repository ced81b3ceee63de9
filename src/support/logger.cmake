target_sources(corvane_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WinLogger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SupportLibrary.cpp
)
