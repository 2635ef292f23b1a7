#include "LogTab.h"

LogTab::LogTab() = default;

LogTab::~LogTab() = default;
