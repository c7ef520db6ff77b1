// Resource ids of KQSCheck.dll. The host finds its manifest by these ids;
// nothing in the module's code refers to them.
#ifndef KQSCHECK_RESOURCES_RESOURCE_H_
#define KQSCHECK_RESOURCES_RESOURCE_H_

#define IDR_BUNDLE_MANIFEST 102  // type MARIDON, language 2052
#define IDB_TOOLBAR 104
#define IDD_FIND 130
#define IDC_SEARCH_TEXT 131
// IDD_DIALOG_SEARCH is a named dialog: it must stay undefined here so that
// the resource compiler stores its name, not a number.

#endif  // KQSCHECK_RESOURCES_RESOURCE_H_
