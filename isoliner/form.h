// The settings form: one full screen of every settings field.
#pragma once

#include "isoliner/settings.h"

// Clears the window and draws every label and value.
void ShowForm(const Settings& settings);
// Runs the field loop from Execute until Escape (or Return on Execute);
// every change is made in settings.
void EditForm(Settings& settings);
