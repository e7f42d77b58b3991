; TALVEN.CTL - control file of the net coordinator of net 5099 (zone 2,
; region 50), a net of today: most nodes are reached over the Internet only
; and list their phone as -Unpublished-, with INA, IBN, IFC or ITN flags.
;
; Log everything, the settings read from this file included.
LOGLEVEL  5
;
; The segment this coordinator makes: the network 5099.
MAKE      NETWORK 5099
NAME      Net5099
NETADDRESS 2:5099/0 <Net5099 Coordinator>
;
; Weekly rhythm: compiled and submitted on Fridays; other days test what
; has arrived.
PUBLISH   FRIDAY
PROCESS   FRIDAY
;
; Where the files are, relative to the directory the program runs in. For a
; real net, absolute paths are safer (MESSAGES above all: it is the mail
; software's netmail directory), e.g. MESSAGES /var/spool/ftn/netmail/
MASTER    master/
UPDATE    update/
MAILFILES mailfiles/
UPLOADS   uploads/
BADFILES  bad/
OUTPATH   out/
MESSAGES  netmail/
;
; The output segment NET5099.ddd and its nodediff NETDIFF.ddd: a segment of
; 1000 to 60000 bytes is sent packed whole, a smaller or larger one as a
; nodediff.
OUTFILE   NET5099
OUTDIFF   NETDIFF
THRESHOLD 1000 60000
COMPRESS  ZIP
CLEANUP
;
; The region coordinator above receives the segment by the IP mailer's
; ordinary route: no CRASH.
SUBMIT    2:50/0 NORMAL <Region 50 Coordinator>
NOTIFY    RECEIPT NORMAL
NOTIFY    ERRORS NORMAL
NOTIFY    SELF HOLD
;
; Texts put around the segment (in the MASTER directory).
COPYRIGHT CPRRIGHT.TXT
PROLOG    PROLOG.TXT
EPILOG    EPILOG.TXT
COMMENTS  NONE
; The week at a glance: a page a web server (or a browser) can show.
REPORT    www/index.html
;
; Line checks. PRIVATE HUB publishes a Pvt node below a hub as an ordinary
; node with the hub's phone (the log says so). MINPHONE 4 is the number of
; parts of a phone (7-846-555-0100); -Unpublished- passes on a line with an
; Internet flag (IBN, IFC, ITN, IVM, INA, IP), and on Pvt, Hold and Down
; lines. AUTO-FLAG mends the flags field by FLAGS.CTL (the flag standard's
; set): flags with a parameter (INA:host, EMA:address) are always kept.
PRIVATE   HUB
PVTLEVEL  NETWORK
MINPHONE  4
BAUDRATE  300,9600,33600
AUTO-FLAG
MAXAGE    60
;
; Our own lines: the host and the nodes directly below it.
DATA
Host,5099,Net5099_Coordination,Moscow_Russia,Net5099_Coordinator,-Unpublished-,300,CM,IBN,INA:f0.n5099.example.ru
,1,Arbat_Station,Moscow_Russia,Ivan_Petrov,-Unpublished-,300,CM,IBN,IFC,INA:arbat.example.ru
,2,Neva_Point,Saint_Petersburg_Russia,Olga_Smirnova,-Unpublished-,300,CM,IBN:24555,ITN,INA:neva.example.ru
,3,Volga_Mail,Kazan_Russia,Pavel_Orlov,-Unpublished-,300,CM,IBN,INA:volga.example.ru,EMA:sysop@volga.example.ru
,4,Ural_BBS,Yekaterinburg_Russia,Sergey_Volkov,7-343-555-0004,33600,CM,XA,V34,V42B,IBN
,5,Taiga_Node,Tomsk_Russia,Nina_Kuznetsova,-Unpublished-,300,CM,IBN,INA:taiga.example.ru,BEER:kvass
,6,Lost_Line,Omsk_Russia,Ilya_Morozov,-Unpublished-,300,CM,XA
;
; The hub segments of the lower-level coordinators (newest edition in MASTER).
FILES
HUB 100 HUB100 2:5099/100 <Hub 100 Coordinator>
