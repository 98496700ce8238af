/*
 * Registers a factory under FuncName_TraceReplay; each call builds a new OscilloscopeModel and
 * hands it to a new TraceReplayFunc, which deletes it in its destructor.
 */
#include "oscilloscope/replay/OscReplayFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/replay/TraceReplayFunc.h"

// The model's inline accessors need these complete.
#include <QComboBox>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

void registerReplayFunction(FunctionRegistry &registry)
{
    registry.addProjectFunction(FuncName_TraceReplay, [](QObject *app) {
        return new TraceReplayFunc(app, new OscilloscopeModel(app, 1));
    });
}
