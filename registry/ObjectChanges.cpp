#include "registry/ObjectChanges.h"

#include <utility>

#include "registry/ObjectRecord.h"

namespace identsrv {

namespace {

// The object whose fields Apply writes on this thread, and whether one of its keys changed.
thread_local const TTreeNodeData* tApplying = nullptr;
thread_local bool tKeysChanged = false;

// Defers the key changes of one object for the lifetime of the scope.
class TDeferredKeys {
  public:
    explicit TDeferredKeys(const TTreeNodeData& object)
        : FPrevious(std::exchange(tApplying, &object)),
          FPreviousChanged(std::exchange(tKeysChanged, false)) {}
    ~TDeferredKeys() {
        tApplying = FPrevious;
        tKeysChanged = FPreviousChanged;
    }
    bool Changed() const { return tKeysChanged; }

  private:
    const TTreeNodeData* const FPrevious;
    const bool FPreviousChanged;
};

}  // namespace

bool TTreeNodeData::KeysChangeDeferred() const {
    if (tApplying != this) return false;
    tKeysChanged = true;
    return true;
}

void TTreeNodeData::Apply(const TObjectChanges& changes) {
    const bool newPort = changes.Port && *changes.Port != Port();
    const bool newMode = changes.InternPortMode && *changes.InternPortMode != InternPortMode();
    const bool wasListened = newPort && InternPortListened();
    bool keysChanged = false;
    {
        const TDeferredKeys deferred(*this);
        if (changes.Name) SetName(*changes.Name);
        if (changes.Path) SetPath(*changes.Path);
        if (changes.CommaText) SetCommaText(*changes.CommaText);
        if (changes.ID) FID.SetID(*changes.ID);
        if (changes.Password) FID.SetPassword(*changes.Password);
        if (changes.StrictPort) FID.SetStrictPort(*changes.StrictPort);
        if (changes.Phone0) FPhoneBook.SetPhone0(*changes.Phone0);
        if (changes.Phone1) FPhoneBook.SetPhone1(*changes.Phone1);
        if (changes.Mode && *changes.Mode < pmTop)
            FPhoneBook.SetMode(static_cast<TPhoneCallMode>(*changes.Mode));
        if (changes.CheckByDayWeek) FPhoneBook.SetCheckByDayWeek(*changes.CheckByDayWeek);
        if (changes.TypeOfDay) FPhoneBook.SetTypeOfDay(*changes.TypeOfDay);
        if (changes.NumsOfMonth) FPhoneBook.SetNumsOfMonth(*changes.NumsOfMonth);
        if (changes.TimeBefore) FPhoneBook.SetTimeBefore(*changes.TimeBefore);
        if (changes.TimeAfter) FPhoneBook.SetTimeAfter(*changes.TimeAfter);
        if (changes.InterAnswerTimeout) SetInterAnswerTimeout(*changes.InterAnswerTimeout);
        if (changes.Port) SetPort(*changes.Port);
        keysChanged = deferred.Changed();
    }
    if (keysChanged) KeysChanged();
    if (changes.BrushingColor) SetBrushingColor(*changes.BrushingColor);
    if (changes.InternPortMode) SetInternPortMode(*changes.InternPortMode);
    if (newPort && !newMode) ListenAsModeAsks(wasListened);
}

}  // namespace identsrv
