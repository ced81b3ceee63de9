# Signed containers and the digest services; the built-in public key is added
# by cmake/CorvaneSigning.cmake (generated at build time).
target_sources(corvane_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SignedContainer.cpp)
target_link_libraries(corvane_support PUBLIC corvane_crypto)
