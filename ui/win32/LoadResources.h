#pragma once

// Resource numbers shared by quenlo-load.rc and the loading window, and the numbers of its
// controls, by which its tests find them: each control of TLoadControl at kIdLoadControl plus its
// place in the enumeration, the label before it at kIdLoadLabel plus the same.
#define kIconLoadApplication 1

#ifndef RC_INVOKED
enum : int {
    kIdLoadControl = 1000,
    kIdLoadLabel = 1100,
    kIdExportGroup = 1200,
    kIdServerGroup,
    kIdTableGroup,
    kIdProgressLine,
    kIdOutcomeLine,
    // Enter in a field: no control has this number.
    kIdEnterKey = 1300,
};
#endif
