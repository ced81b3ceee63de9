/* Added to the default linker script of a program with delay-loaded imports
   (CorvaneDelayImports.cmake): the address and name tables of its
   delay-loaded DLLs, sorted alike and kept whole by section garbage
   collection (the loader's helper finds a function's name at its slot's
   index). Writable: the helper fills in the address slots. */
SECTIONS
{
  .didat BLOCK(__section_alignment__) :
  {
    KEEP (*(SORT(.didat$*)))
  }
}
INSERT AFTER .rdata;
