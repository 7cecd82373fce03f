#pragma once

#include <expat.h>

#include <string>

// What a strict reader says of XML text: empty when it is well-formed UTF-8 XML with every
// namespace prefix declared; the reason otherwise.
inline std::string strictXmlProblem (const char* text, int length)
{
    auto* parser = XML_ParserCreateNS ("UTF-8", '|');
    const auto status = XML_Parse (parser, text, length, 1);
    std::string problem = status == XML_STATUS_OK ? "" : XML_ErrorString (XML_GetErrorCode (parser));
    XML_ParserFree (parser);
    return problem;
}
