#pragma once
// The installation's global configuration "ZenqApplications.Zenqc" as tests write and read it.
#include "framework/ZenqXmlFile.h"

#include <QString>

namespace zenqtest {

QString applicationsConfiguration();
// Writes `elements` as the file's content (CR LF lines inside <Zenq>) and clears the configuration cache.
// A failed write fails the calling test.
void writeApplicationsConfiguration(const QString &elements, int type = ZenqXMLFileEncrypted);
// The element's value as the framework reads it now; "<missing>" without one.
QString storedSetting(const QString &element);

} // namespace zenqtest
