#include "console/model/forms/GroupObjConfigForm.h"

namespace identsrv {

void TGroupObjConfigForm::SetChangeComment(bool value) {
    ChangeComment = value;
    if (!value) {
        ClearComment = false;
        QueryMeter = false;
    }
}

}  // namespace identsrv
