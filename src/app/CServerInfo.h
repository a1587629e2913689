#pragma once

#include <QString>

// The server description record (server.xml) that the rest of the program reads.
// Integer fields are named m_n + key, text fields m_str + key.
class CServerInfo
{
public:
    int m_nZip = 0;    // compressed frames offered in USER/LOGIN and USER/RELOGIN
    int m_nNewVer = 1; // frame format of new connections: 1 length-prefixed, 0 decimal header
};
