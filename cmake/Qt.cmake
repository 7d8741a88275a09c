# Qt 6 for the windows (Debian's packages): Widgets, WebEngine and Qt Test; D-Bus for the
# end-to-end test, which reads the program's windows from the accessibility bus.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets WebEngineCore WebEngineWidgets Test DBus)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
