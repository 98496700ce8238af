/*
 * Maps the hub's page numbers to the windows that fill them and puts the hub function into the
 * function registry. registerFunctions fills one page registry and shares it with the factory
 * lambda, so the makers stay alive for each AATFunc built later. A maker runs when a hub is
 * constructed and gets the axis, the owner and the drive's generation; pages 1 and 2 alone choose
 * by that generation. Registration order matters for those two pages, because the second loop
 * wraps the makers the first one stored.
 */
#include "functions/tuning/TuningFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "devicelib/records/DriveTaskTable.h"
#include "functions/tuning/hub/AATFunc.h"
#include "functions/tuning/pages/RigidityWin.h"
#include "functions/tuning/pages/VibMFCWin.h"
#include "functions/tuning/pages/VibMonWin.h"
#include "functions/tuning/pages/aat/AATAxisFunc.h"
#include "functions/tuning/pages/onetune/OneParamTunningWin.h"
#include "functions/tuning/pages/v2/AATAxisFuncV2.h"
#include "functions/tuning/pages/vib/AVibSupWin.h"
#include "functions/tuning/pages/vib/EasyFFTFunc.h"

#include <memory>

namespace tuning {

void registerPages(TuningPages::Registry &pages)
{
    pages.add(4, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new RigidityWin(axis, owner); });
    pages.add(5, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new VibMonWin(axis, owner); });
    pages.add(7, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new VibMFCWin(axis, owner); });
    pages.add(3, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new OneParamTunningWin(axis, owner); });
    // First-generation drives only; the second generation's pages serve the others.
    for (int page : {1, 2})
        pages.add(page, [page](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation generation) -> BaseAxisFunc * {
            // Page 1 hands over 21 and page 2 hands over 22. Once wrapped by the next loop this
            // maker is asked for other generations only; a null answer would make the hub show a
            // placeholder.
            return generation == TaskRegistry::SecondGeneration ? nullptr : new AATAxisFunc(axis, owner, page == 1 ? 21 : 22);
        });
    // Second-generation drives get the bus-driven auto-tuning pages; any other generation
    // keeps what was registered before (keep these lines after the first-generation ones).
    for (const int page : {1, 2}) {
        const int task = page == 1 ? Task_AdvTuningNoHost : Task_AdvTuningHost;
        // The capture reads maker(page) before add() overwrites the entry under the same key.
        // Looking the page up at call time instead would find this very lambda and recurse without
        // end.
        pages.add(page, [task, earlier = pages.maker(page)](uint8_t axis, ZKTW::IFunction *owner,
                                                            TaskRegistry::Generation generation) -> BaseAxisFunc * {
            if (generation == TaskRegistry::SecondGeneration)
                return new V2::AATAxisFunc(axis, owner, task);
            // An empty std::function throws when called, so a page that had no earlier maker
            // answers null.
            return earlier ? earlier(axis, owner, generation) : nullptr;
        });
    }
    pages.add(6, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new AVibSupWin(axis, owner); });
    pages.add(8, [](uint8_t axis, ZKTW::IFunction *owner, TaskRegistry::Generation) { return new EasyFFTFunc(axis, owner); });
}

void registerFunctions(FunctionRegistry &registry)
{
    auto pages = std::make_shared<TuningPages::Registry>();
    registerPages(*pages);
    registry.addDeviceFunction(FuncName_Tunning,
                               [pages](int device, QObject *app) { return new AATFunc(device, app, *pages); });
}

} // namespace tuning
