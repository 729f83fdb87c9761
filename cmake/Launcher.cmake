# chunktest_launcher(FILE LINE): writes FILE, a shell script executable by everyone that runs
# LINE with the script's own arguments after it, for a program the host runs through another
# (an emulator, say) where a tool takes one word.
function(chunktest_launcher file line)
  file(CONFIGURE OUTPUT ${file} CONTENT "#!/bin/sh\n${line} \"$@\"\n" @ONLY)
  file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
endfunction()
