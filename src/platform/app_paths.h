#pragma once

#include <QString>

// Where the application keeps its files. Every folder can be redirected at
// once with the environment variable BOOTHMARK_HOME (tests and side-by-side
// installs); otherwise the platform's standard locations are used.
class AppPaths
{
public:
    // Private support folder: the database, cached fonts. Created on demand.
    static QString supportDir();
    // The application's documents folder: copies of captured media.
    static QString documentsDir();
    // Temporary folder for exported files handed to the share sheet.
    static QString tempDir();
    // Folder of the preference file.
    static QString configDir();
    // Absolute path of an application asset such as "assets/i18n/de.json",
    // or an empty text when no such asset exists.
    static QString assetPath(const QString &relative);

private:
    static QString ensure(const QString &path);
};
