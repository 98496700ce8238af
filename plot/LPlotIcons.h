#pragma once

#include <QIcon>
#include <QString>
#include <functional>

// Where the plot library gets the icons of its tool actions. The application may install a
// provider (its themed icons); without one, a resource at the path is used when it exists,
// else a plain drawn fallback, so the library stands on its own.
class LPlotIcons
{
public:
    using Provider = std::function<QIcon(const QString &path)>;

    static void setProvider(Provider provider);
    static QIcon icon(const QString &path);

private:
    static QIcon fallback(const QString &path);
};
