# wxWidgets, found once for the whole tree.
#
#   quillar_wx_base   wxWidgets base and xml (no windows)
#   quillar_wx_core   base, xml and core (fonts, message boxes, windows)
#   quillar_wx_xrc    core plus XML resources (wxXmlResource)
#   quillar_wx_net    core plus networking (wxServer / wxClient IPC)
#
# Link one of them: target_link_libraries(<target> PUBLIC quillar_wx_base).
include_guard(GLOBAL)

find_package(wxWidgets REQUIRED COMPONENTS base xml)
add_library(quillar_wx_base INTERFACE)
target_include_directories(quillar_wx_base SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(quillar_wx_base INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(quillar_wx_base INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(quillar_wx_base INTERFACE ${wxWidgets_LIBRARIES})

find_package(wxWidgets REQUIRED COMPONENTS core base xml)
add_library(quillar_wx_core INTERFACE)
target_include_directories(quillar_wx_core SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(quillar_wx_core INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(quillar_wx_core INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(quillar_wx_core INTERFACE ${wxWidgets_LIBRARIES})

# quillar_wx_xrc: quillar_wx_core plus XML resources (wxXmlResource).
find_package(wxWidgets REQUIRED COMPONENTS xrc html core base xml)
add_library(quillar_wx_xrc INTERFACE)
target_include_directories(quillar_wx_xrc SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(quillar_wx_xrc INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(quillar_wx_xrc INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(quillar_wx_xrc INTERFACE ${wxWidgets_LIBRARIES})

# quillar_wx_net: quillar_wx_core plus networking (wxServer / wxClient IPC).
find_package(wxWidgets REQUIRED COMPONENTS net core base xml)
add_library(quillar_wx_net INTERFACE)
target_include_directories(quillar_wx_net SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(quillar_wx_net INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(quillar_wx_net INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(quillar_wx_net INTERFACE ${wxWidgets_LIBRARIES})
