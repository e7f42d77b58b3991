; TALVEN.CTL - control file of the net coordinator of net 250 (zone 2, region 25)
;
; Log everything, the settings read from this file included.
LOGLEVEL  5
;
; The segment this coordinator makes: the network 250.
MAKE      NETWORK 250
NAME      Net250
NETADDRESS 2:250/0 <Net250 Coordinator>
;
; Weekly rhythm: the segment is compiled and submitted on Fridays, the day
; the region publishes. Other days test what has arrived.
PUBLISH   FRIDAY
PROCESS   FRIDAY
;
; Where the files are (relative to the directory the program runs in).
MASTER    master\
UPDATE    update\
MAILFILES mailfiles\
UPLOADS   uploads\
BADFILES  bad\
OUTPATH   out\
MESSAGES  netmail\
;
; The output segment NET250.ddd and its nodediff NETDIFF.ddd. A segment of
; 1000 to 60000 bytes is sent packed whole; a smaller or larger one as a
; nodediff (packed from 50 times 60000 bytes on).
OUTFILE   NET250
OUTDIFF   NETDIFF
THRESHOLD 1000 60000
COMPRESS  ZIP
CLEANUP
;
; The region coordinator above us receives the segment by crash mail.
SUBMIT    2:25/0 CRASH <Region Coordinator>
NOTIFY    RECEIPT NORMAL
NOTIFY    ERRORS NORMAL
NOTIFY    SELF HOLD
;
; Texts put around the segment (in the MASTER directory).
COPYRIGHT CPRRIGHT.TXT
PROLOG    PROLOG.TXT
EPILOG    EPILOG.TXT
COMMENTS  COMMENTS.TXT
; The week at a glance: a page a web server (or a browser) can show.
REPORT    www/index.html
;
; Line checks.
PRIVATE   HOST
PVTLEVEL  NETWORK
MINPHONE  4
BAUDRATE  300,1200,2400,9600,14400,19200,28800,33600
FLAGS
; WARNINGS would turn line errors into warnings.
MAXAGE    60
;
; Our own lines: the net's host and the nodes directly below it. Nodes 2
; and 3 carry flags written wrongly on purpose, for the flag check to mend.
DATA
Host,250,Net250_Coordination,Berlin_Germany,Net250_Coordinator,49-30-555-0250,33600,CM,XA,V34,V42B
,1,Spree_BBS,Berlin_Germany,Anna_Becker,49-30-555-0001,33600,CM,XA,V34,V42B
,2,Havel_Point,Potsdam_Germany,Bernd_Fischer,49-331-555-0002,9600,XA,V32B,V32,V42B
,3,Tegel_Mailbox,Berlin_Germany,Clara_Hoffmann,49-30-555-0003,14400,xa,V32BIS,V42B,FAX
Pvt,4,Wannsee_Point,Berlin_Germany,Dieter_Klein,-Unpublished-,9600,XA
;
; The hub segments of the lower-level coordinators (newest edition in MASTER).
FILES
HUB 100 HUB100 2:250/100 <Hub 100 Coordinator>
HUB 200 HUB200 2:250/200 <Hub 200 Coordinator>
