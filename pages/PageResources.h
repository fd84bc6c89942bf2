// Resource and control ids of the property pages' dialogs (shared by code and resource script).
#pragma once

// Strings the pages show or give to their frames
#define IDS_TONEWELL_DESC 102
#define IDS_HELPFILE 103
#define IDS_DOCSTRING 104
#define IDS_ABOUT 105

// Settings page
#define IDD_AUDIOSOURCEPP 106
#define IDC_CHANNELS 201
#define IDC_MASK 202
#define IDC_RATE 203
#define IDC_BITS 204
#define IDC_CHANNEL 210
#define IDC_FREQ_PLACE 211
#define IDC_FREQ_SLIDER 212
#define IDC_FREQ 213
#define IDC_FREQ_SPIN 214
#define IDC_AMP_PLACE 221
#define IDC_AMP_SLIDER 222
#define IDC_AMP 223
#define IDC_AMP_SPIN 224
#define IDC_WAVE 230
#define IDC_SEED 231
#define IDC_SWEEP_START 232
#define IDC_SWEEP_END 233
#define IDC_SWEEP_SECONDS 234
#define IDC_SWEEP_LAW 235
#define IDC_SWEEP_REPEAT 236

// Names in the settings page's lists: the wave kinds in the order of TonewellWave, then the
// sweep laws in the order of TonewellSweepLaw
#define IDS_WAVE_SINE 120
#define IDS_WAVE_CONSTANT 121
#define IDS_WAVE_SQUARE 122
#define IDS_WAVE_TRIANGLE 123
#define IDS_WAVE_SAWTOOTH 124
#define IDS_WAVE_WHITENOISE 125
#define IDS_WAVE_PINKNOISE 126
#define IDS_WAVE_SWEEP 127
#define IDS_LAW_LINEAR 128
#define IDS_LAW_LOGARITHMIC 129

// About page
#define IDD_TONEWELLABOUT 111
#define IDC_ABOUT_LOGO 301
#define IDC_ABOUT_VERSION 302
#define IDC_ABOUT_URL 303
#define IDC_ABOUT_SUPPORT 304
#define IDC_ABOUT_WARNING 305
#define IDB_ABOUT_LOGO 300
