# Qt 6 for the windows (Debian's packages): Widgets, WebEngine and Qt Test.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets WebEngineCore WebEngineWidgets Test)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
