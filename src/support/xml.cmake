# XML access layer (KyXml) and the three-form string holder, over TinyXML.
# In the Windows tree TinyXML is the static library cross-built into the deps
# prefix; its header defines TIXML_USE_STL itself, so no definition is added.
find_path(CORVANE_TINYXML_INCLUDE_DIR NAMES tinyxml.h REQUIRED)
find_library(CORVANE_TINYXML_LIBRARY NAMES libtinyxml.a tinyxml REQUIRED)

add_library(corvane_tinyxml STATIC IMPORTED GLOBAL)
set_target_properties(corvane_tinyxml PROPERTIES
  IMPORTED_LOCATION "${CORVANE_TINYXML_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${CORVANE_TINYXML_INCLUDE_DIR}")

target_sources(corvane_support PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KyXml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodePageString.cpp
)
target_link_libraries(corvane_support PRIVATE corvane_tinyxml)
