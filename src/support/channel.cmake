# The log channel: mutexes, events and shared memory with the channel's
# security, the naming rule and private namespace, the session layer and
# the client the logger embeds.
target_sources(corvane_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KySync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KyNaming.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KyShareMem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShmCommunication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IPCClient.cpp
)
target_link_libraries(corvane_support PUBLIC advapi32)
