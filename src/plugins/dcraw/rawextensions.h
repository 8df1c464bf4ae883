#pragma once
// The format "dcrawlib.so" serves (read, re-entrant, files with a TIFF
// structure of EXIF data), and the extensions of the camera files it reads
// (every raw format LibRaw identifies is read whatever its extension), upper
// case, ";"-separated: the plug-in's, and what the program knows of it
// without asking the decoder host.
constexpr const char* kCameraRawFormatName = "Camera RAW";
constexpr const char* kCameraRawExtensions =
    "CRW;CR2;CR3;NEF;NRW;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;ARW;DNG;ERF;KDC;K25;KC2;DC2;MOS;MEF;3FR;IIQ;"
    "SRW;RW2;RWL;MDC;FFF;BMQ;CS1;IA;PXN;RDC;STI";
