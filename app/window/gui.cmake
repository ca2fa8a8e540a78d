# The desktop window (Qt 6 Widgets): the library quavora_window, which the
# tests drive on the offscreen platform, and the program quavora around it.
find_package(Qt6 REQUIRED COMPONENTS Widgets Concurrent)

set(gui_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(quavora_window STATIC
  ${gui_dir}/window.cpp ${gui_dir}/window.h
  ${gui_dir}/filechooser.cpp ${gui_dir}/filechooser.h
  ${gui_dir}/boxnotifier.cpp ${gui_dir}/boxnotifier.h ${gui_dir}/cursorguard.h
  ${gui_dir}/icon.cpp ${gui_dir}/icon.h
  ${gui_dir}/worker.cpp ${gui_dir}/worker.h
  ${gui_dir}/fileview.cpp ${gui_dir}/fileview.h
  ${gui_dir}/infotext.cpp ${gui_dir}/infotext.h
  ${gui_dir}/pianoroll.cpp ${gui_dir}/pianoroll.h
  ${gui_dir}/arguments.cpp ${gui_dir}/arguments.h)
set_target_properties(quavora_window PROPERTIES AUTOMOC ON)
# version.h: the About box and --version say the project's version.
target_include_directories(quavora_window PUBLIC ${gui_dir} ${CMAKE_CURRENT_BINARY_DIR}/cli)
target_link_libraries(quavora_window PUBLIC quavora_core Qt6::Widgets PRIVATE Qt6::Concurrent)

add_executable(quavora ${gui_dir}/gui_main.cpp)
set_target_properties(quavora PROPERTIES AUTOMOC ON)
target_link_libraries(quavora PRIVATE quavora_window)

install(TARGETS quavora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${gui_dir}/quavora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The software centres' description of the window, its release the project's version.
configure_file(${gui_dir}/org.quavora.Quavora.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/org.quavora.Quavora.metainfo.xml
               @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.quavora.Quavora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${gui_dir}/quavora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
quavora_manpage(${gui_dir}/quavora.1)
