// The XML access layer: the only way the configuration readers reach the XML
// parser. Functions with opaque node handles, 32-bit status codes (see
// base/Status.h) and out-parameters.
//
// Ownership:
//  - A document handle comes only from KyXmlLoadFromFile or
//    KyXmlLoadFromMemory. It owns the whole tree and is released only by
//    KyXmlFree.
//  - A node handle from KyXmlGetSingleChild or KyXmlGetChildren is borrowed
//    from its document: never free it; it dies with the document.
//  - Texts from KyXmlGetClassName and KyXmlGetAttribute point into the tree
//    (NUL-terminated bytes in the document's own encoding) and die with the
//    document. Copy them at once, as a rule into a CCodePageString.
//
// A document and its handles must be used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

// A node of a loaded document (the type is never defined: handles are opaque).
struct KyXmlNode;
using KyXmlHandle = KyXmlNode*;

// Encoding identifiers reported by KyXmlGetEncoding.
inline constexpr int32_t KYXML_ENCODING_UTF8 = 0;
inline constexpr int32_t KYXML_ENCODING_GBK = 1;
inline constexpr int32_t KYXML_ENCODING_GB18030 = 2;
inline constexpr int32_t KYXML_ENCODING_GB2312 = 3;
inline constexpr int32_t KYXML_ENCODING_OTHER = -1;

// Loads and parses a file. The path is a byte string in the system ANSI code
// page. *document is set to null first.
// 0, 0xE0600007 (null argument), 0xE0609000 (open or parse failed; logged).
uint32_t KyXmlLoadFromFile(const char* path, KyXmlHandle* document);
// The same for a UTF-16 path, which names every file (an ANSI path cannot
// name one whose folder lies outside the code page).
uint32_t KyXmlLoadFromFileW(const wchar_t* path, KyXmlHandle* document);

// Parses `length` bytes of text; the text need not be NUL-terminated (a
// terminated private copy is parsed then) and the caller keeps its buffer.
// *document is set to null first.
// 0, 0xE0600007 (null argument), 0xE0600002 (no memory), 0xE0609000.
uint32_t KyXmlLoadFromMemory(const void* text, size_t length, KyXmlHandle* document);

// Frees a document and its whole tree.
// 0, 0xE0600007 when the handle is null or not a document.
uint32_t KyXmlFree(KyXmlHandle document);

// The encoding declared by the document that `node` belongs to (any node of
// it): one of the KYXML_ENCODING_* values.
// 0, 0xE0600007, 0xE0600003 (no children, or the first is not the declaration).
uint32_t KyXmlGetEncoding(KyXmlHandle node, int32_t* encoding);

// Element children of `node`, in document order. With a null array, stores
// their number in *count. With an array of *count handles, fills it and stores
// the number written; 0xE0600005 (nothing stored) when *count is too small.
// 0, 0xE0600007 (null node or count), 0xE0600005.
uint32_t KyXmlGetChildren(KyXmlHandle node, KyXmlHandle* children, uint32_t* count);

// The first direct child (of any kind) whose name equals `name` byte for byte
// (a name in the document's encoding). A missing child is not an error:
// *child is null and the result 0.
// 0, 0xE0600007.
uint32_t KyXmlGetSingleChild(KyXmlHandle node, const char* name, KyXmlHandle* child);

// The text of an element (its first child when that is text), or null when
// it has none. 0, 0xE0600007 (null argument, or not an element).
uint32_t KyXmlGetClassName(KyXmlHandle node, const char** text);

// The value of an element's attribute. 0; 0xE0607003 when there is no such
// attribute (*value is null); 0xE0600007 (null argument, or not an element).
uint32_t KyXmlGetAttribute(KyXmlHandle node, const char* name, const char** value);

// The Windows code page in which names and texts of the document that `node`
// belongs to are encoded: 65001 (utf-8), 936 (gbk, gb2312), 54936 (gb18030),
// 0 (anything else: the system ANSI code page).
// 0, or 0xE0607001 with *codePage 0 when the declared encoding cannot be read;
// 0xE0600007 when codePage is null.
uint32_t KyXmlGetDocumentCodePage(KyXmlHandle node, uint32_t* codePage);

}  // namespace corvane
