/*
 * Registers a factory that builds a model, puts a TraceContiFunc on it and then makes the model
 * that function's child, so the model is still alive while the function's destructor takes its
 * widgets back.
 */
#include "oscilloscope/windows/OscilloscopeFunctions.h"

#include "device/functions/FunctionRegistry.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/windows/TraceContiFunc.h"

#include <QComboBox>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

namespace OscilloscopeFunctions {

void registerFunctions(FunctionRegistry &registry)
{
    registry.addProjectFunction(FuncName_Trace, [](QObject *app) {
        auto *model = new OscilloscopeModel(app, 0);
        auto *function = new TraceContiFunc(app, model);
        // The window goes first, then the model with the function's children.
        model->setParent(function);
        return function;
    });
}

} // namespace OscilloscopeFunctions
