#pragma once

#include <QString>

// Canonical parent of the executable's folder: the relocatable application root.
QString appRootPath();
// appRootPath() + "/Resource".
QString appResourcePath();
