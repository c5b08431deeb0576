/*
 * Starts the store row of a new snapshot or clip under the account name held at the call; modelID
 * stays 0, and filePath and createDate stay empty.
 */
#include "app/model/ov_user_data_model.h"

#include "app/model/ov_user_info.h"

std::shared_ptr<OVUserDataModel> OVUserDataModel::initWithDataType(int32_t dataType,
                                                                   const Text& snCode,
                                                                   const Text& title) {
    auto model = std::make_shared<OVUserDataModel>();
    model->dataType_ = dataType;
    model->snCode_ = snCode;
    model->title_ = title;
    model->signedName_ = OVUserInfo::sharedUser().signedUpName();
    return model;
}
