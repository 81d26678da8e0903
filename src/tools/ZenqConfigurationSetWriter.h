#pragma once
// Writing a configuration set all or nothing: the set is built under a hidden temporary name beside the
// stored sets and put in place with one rename, so a set that is listed is always complete, whatever
// moment a kill or a full disk strikes. UI thread only (it may ask nothing, but it tells failures).
#include <QString>

// Saves the installation's *.Zenq and *.Zenqc files (Applications/Bin directly in the set, Framework/Bin
// in its "Framework" part) as the set `name`, which must be a valid set name. An existing set is replaced
// as a whole: what it held besides those files stays, the files the installation has are replaced (a
// replaced file keeps its mode); a set that is a link is saved into the directory it points to. A failure
// is told with JUserMessage and leaves the stored set as it was; false then. Leftovers of saves that were
// killed are cleared first.
bool ZenqWriteConfigurationSet(const QString &name);
