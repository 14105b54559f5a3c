// The template objects: one object of each kind that new objects copy. The
// engine's start-up makes them and its close deletes them; scripts reach
// them as "the templateButton", "the templateStack" and so on, to read and
// set the properties that new objects of the kind start with. A template
// has no owner and never joins a stack.
#pragma once

#include <cstdint>

class KSCard;
class KSControl;
class KSObject;
class KSStack;

extern KSStack* KStemplatestack;
extern KSObject* KStemplateaudioclip;
extern KSObject* KStemplatevideoclip;
extern KSControl* KStemplategroup;
extern KSCard* KStemplatecard;
extern KSControl* KStemplatebutton;
extern KSControl* KStemplategraphic;
extern KSControl* KStemplatescrollbar;
extern KSControl* KStemplateplayer;
extern KSControl* KStemplateimage;
extern KSControl* KStemplatefield;
extern KSControl* KStemplateeps;

// Makes the templates, each from its class's default (a plain control for
// the kinds whose class the engine does not have yet). The control classes
// must be registered first.
void kscreatetemplates();
void ksdeletetemplates();
// Replaces the template of an object type with a fresh default object of
// its class. Kinds whose class the engine does not have yet keep their
// stand-in; false then, and for a type that has no template.
bool ksresettemplate(uint32_t type);

// The template a template word names: 0 templateButton, 1 templateCard,
// 2 templateField, 3 templateGroup, 4 templateImage, 5 templateGraphic,
// 6 templateEps, 7 templateScrollbar, 8 templateAudioClip,
// 9 templateVideoClip, 10 templatePlayer, 11 templateStack. Null outside
// that range or before start-up.
KSObject* kstemplateobject(uint32_t index);
