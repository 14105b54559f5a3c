// Registration of the control classes this folder holds with the object
// model's registry. The engine's start-up calls each once, before any stack
// is read or any control made.
#pragma once

// The button class (type 48, record tag 8) and the services the object
// model asks of buttons.
void ksregisterbuttonclass();
// The scrollbar class (type 50, record tag 15) and the services owners of
// embedded scroll bars use.
void ksregisterscrollbarclass();
// The graphic class (type 53, record tag 18).
void ksregistergraphicclass();
// The EPS object class (type 54, record tag 19) and the import command's
// reader of PostScript files.
void ksregisterepsclass();
// The colour palette class (type 56, record tag 17).
void ksregistercolorpaletteclass();
// The player class (type 51, record tag 23).
void ksregisterplayerclass();
// The audio clip (type 41, record tag 20) and video clip (type 42, record
// tag 21) classes; looks for a sound device.
void ksregisterclipclasses();
// What the play and prepare commands ask of clips and players
// (KSclipservices).
void ksinstallplayservices();
