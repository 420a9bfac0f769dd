// What a drag between the group tree and the object table carries: the number of the drag whose
// items the editing rules keep, so that nothing but the number leaves the program.
#pragma once

#include <QMimeData>
#include <cstdint>

namespace identsrv {

inline constexpr const char* kDragMimeType = "application/x-identsrv-drag";

// Mime data naming a drag; null for none (0).
inline QMimeData* DragData(uint64_t drag) {
    if (drag == 0) return nullptr;
    auto* data = new QMimeData;
    data->setData(kDragMimeType, QByteArray::number(static_cast<qulonglong>(drag)));
    return data;
}

// The drag a mime data names; 0 for another program's data.
inline uint64_t DragNumber(const QMimeData* data) {
    if (!data || !data->hasFormat(kDragMimeType)) return 0;
    bool ok = false;
    const qulonglong drag = data->data(kDragMimeType).toULongLong(&ok);
    return ok ? static_cast<uint64_t>(drag) : 0;
}

}  // namespace identsrv
