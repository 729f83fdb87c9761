/* The catalogue: the entry points of QDBM's published C API that chunktest binds (how many is
 * checked below), in the order in which they are resolved, which is also the order of the
 * table's slots. Everything that lists them (the table, the resolver, the test fakes, the build's
 * own reading, cmake/QdbmCatalogue.cmake) is made from this one list, and binds by name.
 *
 * QDBMCATALOGUE(X) expands X(family, name) once for each entry, in order, family by family:
 * depot, cabin, villa, vista, odeum. This header needs no QDBM header, so the fakes, which
 * define functions of these names, can use it too. */
#ifndef QDBMCATALOGUE_H
#define QDBMCATALOGUE_H

/* The list puts nothing between its entries, so the X given must bring its own separator: a
   semicolon for the table's slots, a comma for the array below. The family word is pasted into a
   macro name when the slots are typed, so a new family needs its own qdbmslottype macro. An
   entry's name must not be an object-like macro where the list is expanded: the binder hands it on
   to a second macro, which would receive the replacement and look up another symbol. Each line but
   the last needs its backslash. */
#define QDBMCATALOGUE(X) \
  /* depot */ \
  X(depot, dpopen) \
  X(depot, dpclose) \
  X(depot, dpput) \
  X(depot, dpout) \
  X(depot, dpget) \
  X(depot, dpgetwb) \
  X(depot, dperrmsg) \
  X(depot, dpvsiz) \
  X(depot, dpiterinit) \
  X(depot, dpiternext) \
  X(depot, dpsetalign) \
  X(depot, dpsetfbpsiz) \
  X(depot, dpsync) \
  X(depot, dpoptimize) \
  X(depot, dpname) \
  X(depot, dpfsiz) \
  X(depot, dpbnum) \
  X(depot, dpbusenum) \
  X(depot, dprnum) \
  X(depot, dpwritable) \
  X(depot, dpfatalerror) \
  X(depot, dpinode) \
  X(depot, dpmtime) \
  X(depot, dpfdesc) \
  X(depot, dpremove) \
  X(depot, dprepair) \
  X(depot, dpexportdb) \
  X(depot, dpimportdb) \
  X(depot, dpsnaffle) \
  X(depot, dpinnerhash) \
  X(depot, dpouterhash) \
  X(depot, dpprimenum) \
  X(depot, dpecodeset) \
  X(depot, dpecodeptr) \
  X(depot, dpmemsync) \
  X(depot, dpmemflush) \
  X(depot, dpgetflags) \
  X(depot, dpsetflags) \
  /* cabin */ \
  X(cabin, cbmalloc) \
  X(cabin, cbrealloc) \
  X(cabin, cbmemdup) \
  X(cabin, cbfree) \
  X(cabin, cbglobalgc) \
  X(cabin, cbggcsweep) \
  X(cabin, cbvmemavail) \
  X(cabin, cbisort) \
  X(cabin, cbssort) \
  X(cabin, cbhsort) \
  X(cabin, cbqsort) \
  X(cabin, cbstricmp) \
  X(cabin, cbstrfwmatch) \
  X(cabin, cbstrfwimatch) \
  X(cabin, cbstrbwmatch) \
  X(cabin, cbstrbwimatch) \
  X(cabin, cbstrstrkmp) \
  X(cabin, cbstrstrbm) \
  X(cabin, cbstrtoupper) \
  X(cabin, cbstrtolower) \
  X(cabin, cbstrtrim) \
  X(cabin, cbstrsqzspc) \
  X(cabin, cbstrcountutf) \
  X(cabin, cbstrcututf) \
  X(cabin, cbdatumopen) \
  X(cabin, cbdatumdup) \
  X(cabin, cbdatumclose) \
  X(cabin, cbdatumcat) \
  X(cabin, cbdatumptr) \
  X(cabin, cbdatumsize) \
  X(cabin, cbdatumsetsize) \
  X(cabin, cbdatumtomalloc) \
  X(cabin, cblistopen) \
  X(cabin, cblistdup) \
  X(cabin, cblistclose) \
  X(cabin, cblistnum) \
  X(cabin, cblistval) \
  X(cabin, cblistpush) \
  X(cabin, cblistpop) \
  X(cabin, cblistunshift) \
  X(cabin, cblistshift) \
  X(cabin, cblistinsert) \
  X(cabin, cblistremove) \
  X(cabin, cblistover) \
  X(cabin, cblistsort) \
  X(cabin, cblistlsearch) \
  X(cabin, cblistbsearch) \
  X(cabin, cblistdump) \
  X(cabin, cblistload) \
  X(cabin, cbmapopen) \
  X(cabin, cbmapdup) \
  X(cabin, cbmapclose) \
  X(cabin, cbmapput) \
  X(cabin, cbmapputcat) \
  X(cabin, cbmapout) \
  X(cabin, cbmapget) \
  X(cabin, cbmapmove) \
  X(cabin, cbmapiterinit) \
  X(cabin, cbmapiternext) \
  X(cabin, cbmaprnum) \
  X(cabin, cbmapkeys) \
  X(cabin, cbmapvals) \
  X(cabin, cbmapdump) \
  X(cabin, cbmapload) \
  X(cabin, cbmaploadone) \
  X(cabin, cbsprintf) \
  X(cabin, cbreplace) \
  X(cabin, cbsplit) \
  X(cabin, cbreadfile) \
  X(cabin, cbwritefile) \
  X(cabin, cbreadlines) \
  X(cabin, cbdirlist) \
  X(cabin, cbfilestat) \
  X(cabin, cbremove) \
  X(cabin, cburlbreak) \
  X(cabin, cburlresolve) \
  X(cabin, cburlencode) \
  X(cabin, cburldecode) \
  X(cabin, cbbaseencode) \
  X(cabin, cbbasedecode) \
  X(cabin, cbquoteencode) \
  X(cabin, cbquotedecode) \
  X(cabin, cbmimebreak) \
  X(cabin, cbmimeparts) \
  X(cabin, cbmimeencode) \
  X(cabin, cbmimedecode) \
  X(cabin, cbcsvrows) \
  X(cabin, cbcsvcells) \
  X(cabin, cbcsvescape) \
  X(cabin, cbcsvunescape) \
  X(cabin, cbxmlbreak) \
  X(cabin, cbxmlattrs) \
  X(cabin, cbxmlescape) \
  X(cabin, cbxmlunescape) \
  X(cabin, cbdeflate) \
  X(cabin, cbinflate) \
  X(cabin, cbgzencode) \
  X(cabin, cbgzdecode) \
  X(cabin, cbgetcrc) \
  X(cabin, cblzoencode) \
  X(cabin, cblzodecode) \
  X(cabin, cbbzencode) \
  X(cabin, cbbzdecode) \
  X(cabin, cbiconv) \
  X(cabin, cbencname) \
  X(cabin, cbjetlag) \
  X(cabin, cbcalendar) \
  X(cabin, cbdayofweek) \
  X(cabin, cbdatestrwww) \
  X(cabin, cbdatestrhttp) \
  X(cabin, cbstrmktime) \
  X(cabin, cbproctime) \
  X(cabin, cbstdiobin) \
  X(cabin, cbmyfatal) \
  X(cabin, cbdatumopenbuf) \
  X(cabin, cbdatumsetbuf) \
  X(cabin, cblistpushbuf) \
  X(cabin, cbmapopenex) \
  X(cabin, cbmapputvbuf) \
  /* villa */ \
  X(villa, vlopen) \
  X(villa, vlclose) \
  X(villa, vlput) \
  X(villa, vlout) \
  X(villa, vlget) \
  X(villa, vlvsiz) \
  X(villa, vlvnum) \
  X(villa, vlputlist) \
  X(villa, vloutlist) \
  X(villa, vlgetlist) \
  X(villa, vlgetcat) \
  X(villa, vlcurfirst) \
  X(villa, vlcurlast) \
  X(villa, vlcurprev) \
  X(villa, vlcurnext) \
  X(villa, vlcurjump) \
  X(villa, vlcurkey) \
  X(villa, vlcurval) \
  X(villa, vlcurput) \
  X(villa, vlcurout) \
  X(villa, vlsettuning) \
  X(villa, vlsetfbpsiz) \
  X(villa, vlsync) \
  X(villa, vloptimize) \
  X(villa, vlname) \
  X(villa, vlfsiz) \
  X(villa, vllnum) \
  X(villa, vlnnum) \
  X(villa, vlrnum) \
  X(villa, vlwritable) \
  X(villa, vlfatalerror) \
  X(villa, vlinode) \
  X(villa, vlmtime) \
  X(villa, vltranbegin) \
  X(villa, vltrancommit) \
  X(villa, vltranabort) \
  X(villa, vlremove) \
  X(villa, vlrepair) \
  X(villa, vlexportdb) \
  X(villa, vlimportdb) \
  /* vista */ \
  X(vista, vstopen) \
  X(vista, vstclose) \
  X(vista, vstput) \
  X(vista, vstout) \
  X(vista, vstget) \
  X(vista, vstvsiz) \
  X(vista, vstvnum) \
  X(vista, vstputlist) \
  X(vista, vstoutlist) \
  X(vista, vstgetlist) \
  X(vista, vstgetcat) \
  X(vista, vstcurfirst) \
  X(vista, vstcurlast) \
  X(vista, vstcurprev) \
  X(vista, vstcurnext) \
  X(vista, vstcurjump) \
  X(vista, vstcurkey) \
  X(vista, vstcurval) \
  X(vista, vstcurput) \
  X(vista, vstcurout) \
  X(vista, vstsettuning) \
  X(vista, vstsetfbpsiz) \
  X(vista, vstsync) \
  X(vista, vstoptimize) \
  X(vista, vstname) \
  X(vista, vstfsiz) \
  X(vista, vstlnum) \
  X(vista, vstnnum) \
  X(vista, vstrnum) \
  X(vista, vstwritable) \
  X(vista, vstfatalerror) \
  X(vista, vstinode) \
  X(vista, vstmtime) \
  X(vista, vsttranbegin) \
  X(vista, vsttrancommit) \
  X(vista, vsttranabort) \
  X(vista, vstremove) \
  X(vista, vstrepair) \
  X(vista, vstexportdb) \
  X(vista, vstimportdb) \
  /* odeum */ \
  X(odeum, odopen) \
  X(odeum, odclose) \
  X(odeum, odput) \
  X(odeum, odout) \
  X(odeum, odoutbyid) \
  X(odeum, odget) \
  X(odeum, odgetbyid) \
  X(odeum, odgetidbyuri) \
  X(odeum, odcheck) \
  X(odeum, odsearch) \
  X(odeum, odsearchdnum) \
  X(odeum, oditerinit) \
  X(odeum, oditernext) \
  X(odeum, odsync) \
  X(odeum, odoptimize) \
  X(odeum, odname) \
  X(odeum, odfsiz) \
  X(odeum, odbnum) \
  X(odeum, odbusenum) \
  X(odeum, oddnum) \
  X(odeum, odwnum) \
  X(odeum, odwritable) \
  X(odeum, odfatalerror) \
  X(odeum, odinode) \
  X(odeum, odmtime) \
  X(odeum, odmerge) \
  X(odeum, odremove) \
  X(odeum, oddocopen) \
  X(odeum, oddocclose) \
  X(odeum, oddocaddattr) \
  X(odeum, oddocaddword) \
  X(odeum, oddocid) \
  X(odeum, oddocuri) \
  X(odeum, oddocgetattr) \
  X(odeum, oddocnwords) \
  X(odeum, oddocawords) \
  X(odeum, oddocscores) \
  X(odeum, odbreaktext) \
  X(odeum, odnormalizeword) \
  X(odeum, odpairsand) \
  X(odeum, odpairsor) \
  X(odeum, odpairsnotand) \
  X(odeum, odpairssort) \
  X(odeum, odlogarithm) \
  X(odeum, odvectorcosine) \
  X(odeum, odsettuning) \
  X(odeum, odanalyzetext) \
  X(odeum, odsetcharclass) \
  X(odeum, odquery)

/* One catalogue entry as text, for code that must name entries rather than call them. Both members
   point to string literals, which last as long as the program, so nothing is owned or freed. */
struct qdbmentry {
  const char *family;
  const char *name;
};

/* Turns both words into strings, so X(depot, dpopen) becomes {"depot", "dpopen"}, followed by a
   comma. The comma after the last entry is allowed in an initialiser list. */
#define qdbmentryof(family, name) {#family, #name},
/* An entry's index here is also its slot's place after the handle in qdbmtable: dpopen has index 0
   and is the first slot. Being inline, the array is one object shared by the units that include
   this header, not a copy in each. */
inline constexpr qdbmentry qdbmcatalogue[] = {QDBMCATALOGUE(qdbmentryof)};
#undef qdbmentryof

/* Derived from the array, so it follows the list by itself. It is an int to match the signed
   indexes used below, where a position less one can be -1. */
inline constexpr int qdbmcount = static_cast<int>(sizeof qdbmcatalogue / sizeof qdbmcatalogue[0]);

/* Whether two zero-terminated strings are equal. It is written out because std::strcmp is not
   constexpr, and the checks at the end of this header run in the compiler. Neither pointer may be
   null. */
constexpr bool qdbmsamename(const char *a, const char *b) {
  /* Testing only a for its end is enough: if b ends first, its zero differs from a's character and
     the loop stops there, so neither string is read past its terminator. */
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  /* The strings are equal only if both stopped at their zero. For "dpget" and "dpgetwb" the loop
     ends with a zero against 'w', which gives false. */
  return *a == *b;
}

/* The 1-based position of a name in the catalogue, or 0 when it is not there. */
constexpr int qdbmposition(const char *name) {
  /* A linear search in list order, so a name entered twice would be found at its first place. */
  for (int i = 0; i < qdbmcount; ++i) {
    /* Counting from 1 leaves 0 free to mean absent: dpopen gives 1, dpclose 2. */
    if (qdbmsamename(qdbmcatalogue[i].name, name)) return i + 1;
  }
  return 0;
}

/* Vista is Villa under the prefix vst in place of vl, name for name and in the same order. */
constexpr bool qdbmvistamirrorsvilla() {
  /* Back from a position to an index. With 38 depot and 119 cabin entries ahead of it, vlopen has
     position 158 and index 157. Were vlopen absent, the index would be -1, and reading the array
     there is not a constant expression, so the assertion below would not compile. */
  const int villa = qdbmposition("vlopen") - 1;
  const int vista = qdbmposition("vstopen") - 1;
  /* The distance between the two first names serves as the number of pairs, here 197 - 157 = 40.
     That holds only while the Vista entries follow the Villa ones directly and each group begins
     with its open function. A family placed between them would be compared as if it were Villa and
     fail the check. */
  for (int i = 0; i < vista - villa; ++i) {
    const char *vl = qdbmcatalogue[villa + i].name;
    const char *vst = qdbmcatalogue[vista + i].name;
    /* The characters are tested from left to right and the first mismatch ends the test, so a name
       shorter than its prefix is not read beyond its zero. Past the prefixes, vlcurjump and
       vstcurjump both leave "curjump", which must agree. */
    if (vl[0] != 'v' || vl[1] != 'l' || vst[0] != 'v' || vst[1] != 's' || vst[2] != 't' ||
        !qdbmsamename(vl + 2, vst + 3)) {
      return false;
    }
  }
  return true;
}

/* The number is written by hand so that a line lost or added by accident stops the build. A
   deliberate change to the list has to change it here too. */
static_assert(qdbmcount == 286, "the catalogue holds 286 entry points");
/* This guards the order as well as the names. A name added at the end of Villa alone makes the
   distance 41, and the last pair then sets it against odopen, which fails. */
static_assert(qdbmvistamirrorsvilla(), "each Vista name is its Villa twin with vst for vl");

#endif
