/*
 * Ties an axis part to its owner's device and passes the node's link states on to the part's own
 * slot.
 */
#include "device/functions/BaseAxisFunc.h"

#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "device/functions/TimeDivider.h"
#include "devicelib/nodes/CommuNode.h"

// The base is initialised before the member owner, hence the parameter owner_ here; a null one
// gives device 0 and no application object.
BaseAxisFunc::BaseAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_, int periodMs)
    : ZKTW::IFunction(owner_ ? owner_->deviceIndex() : 0, owner_ ? owner_->appObject() : nullptr),
      axis(axis_),
      owner(owner_),
      timeDivider(new TimeDivider(quint32(periodMs)))
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    const QPointer<CommuNode> node = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    if (node)
        connect(node.data(), &CommuNode::signal_commuStateChanged, this, [this, node](int state) {
            // As FuncManager passes it on to the functions: not while the device stops.
            if (state == CommuState_Online && node && node->waitsLimited())
                return;
            // Only Online is held back while the device stops; other states still reach the part.
            slot_commuStateChanged(state);
        });
}

BaseAxisFunc::~BaseAxisFunc()
{
    delete timeDivider;
}

S_FuncInfo BaseAxisFunc::info()
{
    return owner ? owner->info() : S_FuncInfo();
}
