// The one export macro of the device library. Everything is built with
// hidden visibility; only what the host application calls is marked.
#pragma once

#define HOLVINE_EXPORT __attribute__((visibility("default")))
