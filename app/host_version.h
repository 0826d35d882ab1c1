/* The host's version: the text in its messages and the numbers of its
   version resource come from these four. Plain macros, so that the resource
   compiler reads this file too. */
#pragma once

#define HOST_VERSION_MAJOR 2
#define HOST_VERSION_MINOR 22
#define HOST_VERSION_BUILD 0
#define HOST_VERSION_REVISION 0

#define HOST_VERSION_STRINGIFY2(x) #x
#define HOST_VERSION_STRINGIFY(x) HOST_VERSION_STRINGIFY2(x)
#define HOST_VERSION_TEXT                                                          \
  HOST_VERSION_STRINGIFY(HOST_VERSION_MAJOR) "." HOST_VERSION_STRINGIFY(HOST_VERSION_MINOR) "." \
  HOST_VERSION_STRINGIFY(HOST_VERSION_BUILD) "." HOST_VERSION_STRINGIFY(HOST_VERSION_REVISION)
