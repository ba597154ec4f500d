// File dialog filters: the stored form "description|mask|description|mask"
// as Qt's file dialogs take it.
#pragma once

#include <QString>

// "description (mask);;description (mask)".
QString QtFileFilter(const QString &Filter);
