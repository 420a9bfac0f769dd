# Precompiled headers: the standard library, asio, GoogleTest and Qt headers that most files include
# are parsed once per build folder and family instead of once per file. A family's headers are
# compiled in its first target and reused by the others, which must be compiled with the same
# flags: ENGINE the static libraries, TESTS the test programs (position-independent executables),
# QT the console's widgets and what links them.
option(IDENTSRV_PCH "Precompile the headers most files include" ON)

set(IDENTSRV_PCH_ENGINE
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <stdexcept> <string> <string_view> <thread> <unordered_map>
    <utility> <vector>
    <asio/io_context.hpp> <asio/ip/tcp.hpp> <asio/post.hpp> <asio/steady_timer.hpp>
    <asio/strand.hpp> <asio/write.hpp>)
set(IDENTSRV_PCH_TESTS <gtest/gtest.h> ${IDENTSRV_PCH_ENGINE})
set(IDENTSRV_PCH_QT ${IDENTSRV_PCH_ENGINE}
    <QAbstractTableModel> <QAction> <QApplication> <QLabel> <QLineEdit> <QMainWindow> <QMenu>
    <QString> <QStyle> <QTableView> <QTimer> <QTreeView>)

# identsrv_precompiled_headers(TARGET ENGINE|TESTS|QT): TARGET compiles with the family's
# precompiled headers; the family's first target makes them.
function(identsrv_precompiled_headers target family)
    if(NOT IDENTSRV_PCH)
        return()
    endif()
    get_property(owner GLOBAL PROPERTY identsrv_pch_owner_${family})
    if(owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
        target_precompile_headers(${target} PRIVATE ${IDENTSRV_PCH_${family}})
        set_property(GLOBAL PROPERTY identsrv_pch_owner_${family} ${target})
    endif()
endfunction()
