#include "usage.h"

#include "output.h"

void printUsage() {
    outLine("Usage: zelkor [-host:server] [-port:service] [-news [-noarchive]] [-to:address | "
            "-tolist:filename] [-cc:address | -cclist:filename]  [-bcc:address | -bcclist:filename] "
            "-from:address [-repltyto:address] [-verify] [-s:subject] [-import|-t] [-ns] "
            "[-file:filename] [-rm] [-nomsg | -msg:text] [-html [-alt]] [-config] [-a:filename ...] "
            "[-dir:dirname]");
    outLine("Usage: zelkor [-host:server] [-port:service] [-imap [-mbox:name]] -user:userid "
            "-pass:password [-file:filename [-extract:[path]] [-msg:nbr] [-exec:cmd] [-br] [-rm]");
    outLine("Usage: zelkor [-connect:string | -disconnect:string] [-noop] [options...]");
}
