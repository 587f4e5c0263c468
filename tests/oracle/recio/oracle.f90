! Oracle for the record I/O layer: each case writes its records to standard
! output between marker lines, so trailing blanks and empty records survive.
! Made by gen.py from write_cases.in and read_cases.in; run by gen.sh.
program recio_oracle
  use, intrinsic :: ieee_arithmetic
  implicit none
  integer :: ios, k, n
  integer :: iv(20)
  real(8) :: rv(40)
  character(len=200) :: av(20)
  character(len=10000) :: rec(10)
  character(len=10000) :: fmt
  print '(a)', '<<< 1'
  write(*, '(1X,80A1)') 'L', 'o', 'g', ' ', 'l', 'i', 'k', 'e', 'l', 'i', 'h', 'o', 'o', 'd', ' ', 'f', 'u', 'n', 'c', 't', 'i', 'o', 'n', ' ', '-', '1', '2', '3', '.', '4', '5', '6', '7', '8', ' ', '(', 'e', 'n', 'd', ')'
  print '(a)', '>>>'
  print '(a)', '<<< 2'
  write(*, '(80A1)') ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'C', 'e', 'n', 't', 'r', 'e', 'd', ' ', 't', 'i', 't', 'l', 'e'
  print '(a)', '>>>'
  print '(a)', '<<< 3'
  write(*, '(G15.7)') 3.14159265358979d0
  print '(a)', '>>>'
  print '(a)', '<<< 4'
  write(*, '(G15.7)') 1234567.4d0
  print '(a)', '>>>'
  print '(a)', '<<< 5'
  write(*, '(G15.7)') 12345678.9d0
  print '(a)', '>>>'
  print '(a)', '<<< 6'
  write(*, '(G15.7)') 0.0999999951d0
  print '(a)', '>>>'
  print '(a)', '<<< 7'
  write(*, '(G15.7)') 0.09999999d0
  print '(a)', '>>>'
  print '(a)', '<<< 8'
  write(*, '(G15.7)') 1d-300
  print '(a)', '>>>'
  print '(a)', '<<< 9'
  write(*, '(G15.7)') -1.7976931348623157d308
  print '(a)', '>>>'
  print '(a)', '<<< 10'
  write(*, '(G15.7)') 0d0
  print '(a)', '>>>'
  print '(a)', '<<< 11'
  write(*, '(G15.7)') -0.0d0
  print '(a)', '>>>'
  print '(a)', '<<< 12'
  write(*, '(G12.4,G12.4,G12.4)') 9999.5d0, 9999.4d0, 0.1d0
  print '(a)', '>>>'
  print '(a)', '<<< 13'
  write(*, '(G10.3E3)') 12345.0d0
  print '(a)', '>>>'
  print '(a)', '<<< 14'
  write(*, '(D16.7)') 1234.5678d0
  print '(a)', '>>>'
  print '(a)', '<<< 15'
  write(*, '(D16.7)') -1d-123
  print '(a)', '>>>'
  print '(a)', '<<< 16'
  write(*, '(D16.7,D16.7)') 1d150, -0.0d0
  print '(a)', '>>>'
  print '(a)', '<<< 17'
  write(*, '(E12.4)') 12.345d0
  print '(a)', '>>>'
  print '(a)', '<<< 18'
  write(*, '(E12.4)') -0.00012345d0
  print '(a)', '>>>'
  print '(a)', '<<< 19'
  write(*, '(E12.4)') 0d0
  print '(a)', '>>>'
  print '(a)', '<<< 20'
  write(*, '(E12.4,E12.4)') 9.99995d0, 9.99994d0
  print '(a)', '>>>'
  print '(a)', '<<< 21'
  write(*, '(E12.4E3,E10.3E1)') 1d-5, 1d20
  print '(a)', '>>>'
  print '(a)', '<<< 22'
  write(*, '(E9.4,E8.4)') 12.34d0, 12.34d0
  print '(a)', '>>>'
  print '(a)', '<<< 23'
  write(*, '(F9.2)') 1d20
  print '(a)', '>>>'
  print '(a)', '<<< 24'
  write(*, '(F9.2,F9.2)') -1234.567d0, 999999.999d0
  print '(a)', '>>>'
  print '(a)', '<<< 25'
  write(*, '(I2.2)') 7
  print '(a)', '>>>'
  print '(a)', '<<< 26'
  write(*, '(I2.2,I3.2,I4.0,I1)') 123, -5, 0, -3
  print '(a)', '>>>'
  print '(a)', '<<< 27'
  write(*, '(I6,I0,I12)') -2147483647, 0, 9000000000_8
  print '(a)', '>>>'
  print '(a)', '<<< 28'
  write(*, '(1h[,a9,1h])') 'short'
  print '(a)', '>>>'
  print '(a)', '<<< 29'
  write(*, '(1h[,a9,1h])') 'much longer than nine'
  print '(a)', '>>>'
  print '(a)', '<<< 30'
  write(*, '(3(A8,2X,I7,2X))') 'Variable', 1, 'Mean', 22, 'Std.Dev.', 333
  print '(a)', '>>>'
  print '(a)', '<<< 31'
  write(*, '(3(A8,2X,I7,2X))') 'X1', 100, 'X2', 200, 'X3', 300, 'X4', 400
  print '(a)', '>>>'
  print '(a)', '<<< 32'
  write(*, '(A7,I5,'': '',A59)') 'Error  ', 19, 'OPEN, LOAD, SAVE, READ, or WRITE. Could not open the file.'
  print '(a)', '>>>'
  print '(a)', '<<< 33'
  write(*, '(A7,I5,'': '',A59)') 'Warning', 1234, 'short text'
  print '(a)', '>>>'
  print '(a)', '<<< 34'
  write(*, '(''| '',A5,'' Sum of Squared Residuals '',F14.5,'' |'')') 'OLS', 1234.567891d0
  print '(a)', '>>>'
  print '(a)', '<<< 35'
  write(*, '(''| '',A5,'' Sum of Squared Residuals '',F14.5,'' |'')') 'Probit', -0.000004d0
  print '(a)', '>>>'
  print '(a)', '<<< 36'
  write(*, '(''+'',76(''=''),''+'')') 
  print '(a)', '>>>'
  print '(a)', '<<< 37'
  write(*, '(66(''-''),10X)') 
  print '(a)', '>>>'
  print '(a)', '<<< 38'
  write(*, '(1X,''+'',76(''=''),''+'')') 
  print '(a)', '>>>'
  print '(a)', '<<< 39'
  write(*, '(1X,''|'',25X,''TARBEK Execution Trace'',20X,''Page'',I4,'' |'')') 1
  print '(a)', '>>>'
  print '(a)', '<<< 40'
  write(*, '(1X,I4,3X,71A1,/,(8X,71A1))') 12, 'R', 'E', 'G', 'R', 'E', 'S', 'S', ';', 'L', 'h', 's', '=', 'y', ';', 'R', 'h', 's', '=', 'o', 'n', 'e', ',', 'x', '$'
  print '(a)', '>>>'
  print '(a)', '<<< 41'
  write(*, '(''It''''s'',1X,"say ""hi""",2H!!)') 
  print '(a)', '>>>'
  print '(a)', '<<< 42'
  write(*, '(F5.2,F5.2,F6.2,F6.3)') 9.995d0, 9.996d0, 99.996d0, 9.9996d0
  print '(a)', '>>>'
  print '(a)', '<<< 43'
  write(*, '(F5.2,F3.0,F3.0,F3.0,F4.1)') 0.125d0, 2.5d0, 3.5d0, 0.5d0, 0.25d0
  print '(a)', '>>>'
  print '(a)', '<<< 44'
  write(*, '(F4.0,F4.0,F5.1,F5.1)') -0.5d0, 1.5d0, 0.05d0, 0.15d0
  print '(a)', '>>>'
  print '(a)', '<<< 45'
  write(*, '(F5.2,F5.2,F4.2,F3.2,F2.2)') -0.0d0, -0.001d0, 0.5d0, 0.5d0, 0.5d0
  print '(a)', '>>>'
  print '(a)', '<<< 46'
  write(*, '(F6.2,F6.2,F1.0,F2.0)') 0.0d0, -0.004d0, 0d0, 0d0
  print '(a)', '>>>'
  print '(a)', '<<< 47'
  write(*, '(F0.3,F0.0,I0,F0.2)') -12.3456d0, 7d0, -42, 0.004d0
  print '(a)', '>>>'
  print '(a)', '<<< 48'
  write(*, '(1PE12.4,2PE12.4,-1PE12.4,0PE12.4)') 12.345d0, 12.345d0, 12.345d0, 12.345d0
  print '(a)', '>>>'
  print '(a)', '<<< 49'
  write(*, '(1PF10.3,-2PF10.3,2PF10.3)') 12.345d0, 12.345d0, 12.345d0
  print '(a)', '>>>'
  print '(a)', '<<< 50'
  write(*, '(1PG12.4,1PG12.4)') 12.345d0, 123456.0d0
  print '(a)', '>>>'
  print '(a)', '<<< 51'
  write(*, '(2P,F8.2,E12.4,0P,F8.2)') 1.5d0, 1.5d0, 1.5d0
  print '(a)', '>>>'
  print '(a)', '<<< 52'
  write(*, '(ES12.4,ES10.2,ES12.4)') 12345.678d0, -0.00015d0, 0d0
  print '(a)', '>>>'
  print '(a)', '<<< 53'
  write(*, '(SP,I5,F7.2,E12.4,SS,I5,S,F6.2)') 5, 1.25d0, 3.0d0, 6, 2.0d0
  print '(a)', '>>>'
  print '(a)', '<<< 54'
  write(*, '(2I4/)') 1, 2, 3, 4, 5
  print '(a)', '>>>'
  print '(a)', '<<< 55'
  write(*, '(I3,2(1X,F5.1))') 1, 1.0d0, 2.0d0, 3.0d0, 4.0d0, 5.0d0
  print '(a)', '>>>'
  print '(a)', '<<< 56'
  write(*, '('' x='',I3,/,('' y='',2I3))') 1, 2, 3, 4, 5, 6
  print '(a)', '>>>'
  print '(a)', '<<< 57'
  write(*, '('' a='',I2,2('' b='',I2,:,'' c''),'' end'')') 1, 2
  print '(a)', '>>>'
  print '(a)', '<<< 58'
  write(*, '('' a='',I2,'' b='',I2,'' c='',I2)') 1
  print '(a)', '>>>'
  print '(a)', '<<< 59'
  write(*, '(''x'',5X,A3,T3,''T'',TR2,''R'',TL1,''L'')') 'abc'
  print '(a)', '>>>'
  print '(a)', '<<< 60'
  write(*, '(T10,A3,T2,A2)') 'abc', 'de'
  print '(a)', '>>>'
  print '(a)', '<<< 61'
  write(*, '(4X,A2,:,''never'')') 'ab'
  print '(a)', '>>>'
  print '(a)', '<<< 62'
  write(*, '(A,''|'',A3,''|'',A6,''|'')') 'free', 'abcdef', 'abcdef'
  print '(a)', '>>>'
  print '(a)', '<<< 63'
  write(*, '(F10.3,F10.3,E12.4,G12.4)') ieee_value(1d0, ieee_positive_inf), ieee_value(1d0, ieee_negative_inf), ieee_value(1d0, ieee_quiet_nan), ieee_value(1d0, ieee_negative_inf)
  print '(a)', '>>>'
  print '(a)', '<<< 64'
  write(*, '(F10.4,F10.4,F10.4)') 0.00005d0, 0.00015d0, 1d-10
  print '(a)', '>>>'
  print '(a)', '<<< 65'
  write(*, '(E12.4,E12.4)') 1d100, 1d-100
  print '(a)', '>>>'
  print '(a)', '<<< 66'
  write(*, '(E12.3,D12.3)') 2.5d-308, 1d-310
  print '(a)', '>>>'
  print '(a)', '<<< 67'
  write(*, '(G12.5,G12.5,G12.5,G12.5)') 99999.5d0, 99999.49d0, 0.099999d0, 0.0999996d0
  print '(a)', '>>>'
  print '(a)', '<<< 68'
  write(*, '(G14.6,G14.6,G14.6)') 1d6, 999999.4d0, 100d0
  print '(a)', '>>>'
  print '(a)', '<<< 69'
  write(*, '(2(I3,''.''),3X,2I2)') 1, 2, 3, 4
  print '(a)', '>>>'
  print '(a)', '<<< 70'
  write(*, '(10X,''Mean'',8X,''Std.Dev.'',/,1X,A8,2F12.5)') 'Y', 3.14159d0, 0.5d0
  print '(a)', '>>>'
  print '(a)', '<<< 71'
  write(*, '(A8,''=GROUPSIZE('',A8,'')$a'')') 'GRPSZ', 'COUNTY'
  print '(a)', '>>>'
  print '(a)', '<<< 72'
  write(*, '(1h_,i3.3)') 2
  print '(a)', '>>>'
  print '(a)', '<<< 73'
  write(*, '(F8.3,F8.3)') 1234.56789d0, -1234.5678d0
  print '(a)', '>>>'
  print '(a)', '<<< 74'
  write(*, '(I3,I3)') 1234, -99
  print '(a)', '>>>'
  print '(a)', '<<< 75'
  write(*, '(F12.5)') 0.1d0
  print '(a)', '>>>'
  print '(a)', '<<< 76'
  write(*, '(F25.17)') 0.1d0
  print '(a)', '>>>'
  print '(a)', '<<< 77'
  write(*, '(E25.17E3)') 0.1d0
  print '(a)', '>>>'
  print '(a)', '<<< 78'
  write(*, '(F30.0)') 1d29
  print '(a)', '>>>'
  call write_unformatted()
  print '(a)', '<<< R1'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '12345-1234'
  fmt = '(I5,I5)'
  read(rec(1:1), fmt, iostat=ios) iv(1), iv(2)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(i0)', iv(2)
  print '(a)', '>>>'
  print '(a)', '<<< R2'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = ' 1 2  3'
  fmt = '(I5,I3)'
  read(rec(1:1), fmt, iostat=ios) iv(1), iv(2)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(i0)', iv(2)
  print '(a)', '>>>'
  print '(a)', '<<< R3'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = ' 1 2  3'
  fmt = '(BZ,I5,I3)'
  read(rec(1:1), fmt, iostat=ios) iv(1), iv(2)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(i0)', iv(2)
  print '(a)', '>>>'
  print '(a)', '<<< R4'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '    '
  fmt = '(I4)'
  read(rec(1:1), fmt, iostat=ios) iv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R5'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '  12'
  fmt = '(I4,I4)'
  read(rec(1:1), fmt, iostat=ios) iv(1), iv(2)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(i0)', iv(2)
  print '(a)', '>>>'
  print '(a)', '<<< R6'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '123456'
  fmt = '(F6.2)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R7'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = ' 1.5  '
  fmt = '(F6.2)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R8'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = ' 1.5  '
  fmt = '(BZ,F6.2)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R9'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = ' -12345'
  fmt = '(F8.3)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R10'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1.5E3'
  fmt = '(F10.2)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R11'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1.5D-3'
  fmt = '(F10.2)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R12'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '15+3'
  fmt = '(F10.2)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R13'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '0.1'
  fmt = '(F10.2)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R14'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '3.14159265358979'
  fmt = '(F10.0)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R15'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '  1.2345E+02'
  fmt = '(E12.4)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R16'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '12345'
  fmt = '(E12.4)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R17'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = ' 1.5D2 -2.5e-1'
  fmt = '(D12.4,G12.4)'
  read(rec(1:1), fmt, iostat=ios) rv(1), rv(2)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(es25.17e3)', rv(2)
  print '(a)', '>>>'
  print '(a)', '<<< R18'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1234'
  fmt = '(2PF8.2)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R19'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '12.34E1'
  fmt = '(2PF8.2)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R20'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '  1.5XX  2.5'
  fmt = '(F5.1,2X,F5.1)'
  read(rec(1:1), fmt, iostat=ios) rv(1), rv(2)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(es25.17e3)', rv(2)
  print '(a)', '>>>'
  print '(a)', '<<< R21'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = 'ab'
  fmt = '(A5)'
  read(rec(1:1), fmt, iostat=ios) av(1)(1:5)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(3a)', '[', av(1)(1:5), ']'
  print '(a)', '>>>'
  print '(a)', '<<< R22'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = 'abcdefgh'
  fmt = '(A3,A5)'
  read(rec(1:1), fmt, iostat=ios) av(1)(1:3), av(2)(1:5)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(3a)', '[', av(1)(1:3), ']'
  print '(3a)', '[', av(2)(1:5), ']'
  print '(a)', '>>>'
  print '(a)', '<<< R23'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = 'abcdefgh'
  fmt = '(A8)'
  read(rec(1:1), fmt, iostat=ios) av(1)(1:4)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(3a)', '[', av(1)(1:4), ']'
  print '(a)', '>>>'
  print '(a)', '<<< R24'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = 'abcdefgh'
  fmt = '(A2)'
  read(rec(1:1), fmt, iostat=ios) av(1)(1:4)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(3a)', '[', av(1)(1:4), ']'
  print '(a)', '>>>'
  print '(a)', '<<< R25'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '12345678'
  fmt = '(T5,I2,TL4,I2,X,I1)'
  read(rec(1:1), fmt, iostat=ios) iv(1), iv(2), iv(3)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(i0)', iv(2)
  print '(i0)', iv(3)
  print '(a)', '>>>'
  print '(a)', '<<< R26'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1'
  rec(2) = '2'
  fmt = '(I3/I3)'
  read(rec(1:2), fmt, iostat=ios) iv(1), iv(2)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(i0)', iv(2)
  print '(a)', '>>>'
  print '(a)', '<<< R27'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1  2'
  rec(2) = '  3  4'
  fmt = '(2I3)'
  read(rec(1:2), fmt, iostat=ios) iv(1), iv(2), iv(3), iv(4)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(i0)', iv(2)
  print '(i0)', iv(3)
  print '(i0)', iv(4)
  print '(a)', '>>>'
  print '(a)', '<<< R28'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = 'abc'
  fmt = '(F10.3)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R29'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1.5'
  fmt = '(I5)'
  read(rec(1:1), fmt, iostat=ios) iv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R30'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '-'
  fmt = '(I3)'
  read(rec(1:1), fmt, iostat=ios) iv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R31'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '+.'
  fmt = '(F8.2)'
  read(rec(1:1), fmt, iostat=ios) rv(1)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(es25.17e3)', rv(1)
  print '(a)', '>>>'
  print '(a)', '<<< R32'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1  2'
  fmt = '(I3,I3)'
  read(rec(1:1), fmt, iostat=ios) iv(1), iv(2), iv(3)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  print '(i0)', iv(1)
  print '(i0)', iv(2)
  print '(i0)', iv(3)
  print '(a)', '>>>'
  print '(a)', '<<< R33'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1.5 2,3.25d2  -4'
  read(rec(1), *, iostat=ios) (rv(k), k = 1, 4)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  do k = 1, 4
    print '(es25.17e3)', rv(k)
  end do
  print '(a)', '>>>'
  print '(a)', '<<< R34'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '3*1.5 2'
  read(rec(1), *, iostat=ios) (rv(k), k = 1, 4)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  do k = 1, 4
    print '(es25.17e3)', rv(k)
  end do
  print '(a)', '>>>'
  print '(a)', '<<< R35'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1,,3 / 9 9'
  read(rec(1), *, iostat=ios) (rv(k), k = 1, 5)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  do k = 1, 5
    print '(es25.17e3)', rv(k)
  end do
  print '(a)', '>>>'
  print '(a)', '<<< R36'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1e3,-2.5E-2,+7'
  read(rec(1), *, iostat=ios) (rv(k), k = 1, 3)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  do k = 1, 3
    print '(es25.17e3)', rv(k)
  end do
  print '(a)', '>>>'
  print '(a)', '<<< R37'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1 2'
  read(rec(1), *, iostat=ios) (rv(k), k = 1, 3)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  do k = 1, 3
    print '(es25.17e3)', rv(k)
  end do
  print '(a)', '>>>'
  print '(a)', '<<< R38'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1 abc 3'
  read(rec(1), *, iostat=ios) (rv(k), k = 1, 3)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  do k = 1, 3
    print '(es25.17e3)', rv(k)
  end do
  print '(a)', '>>>'
  print '(a)', '<<< R39'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '2*,5'
  read(rec(1), *, iostat=ios) (rv(k), k = 1, 3)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  do k = 1, 3
    print '(es25.17e3)', rv(k)
  end do
  print '(a)', '>>>'
  print '(a)', '<<< R40'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '1.,.5,   -.25  ,  1d0'
  read(rec(1), *, iostat=ios) (rv(k), k = 1, 4)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  do k = 1, 4
    print '(es25.17e3)', rv(k)
  end do
  print '(a)', '>>>'
  print '(a)', '<<< R41'
  rv = -999d0; iv = -999; av = '?'; ios = 0
  rec(1) = '0.1 1.7976931348623157e308'
  read(rec(1), *, iostat=ios) (rv(k), k = 1, 2)
  print '(a,i0)', 'ios ', min(max(ios, -1), 1)
  do k = 1, 2
    print '(es25.17e3)', rv(k)
  end do
  print '(a)', '>>>'
contains
  ! Unformatted sequential records as gfortran frames them.
  subroutine write_unformatted()
    integer :: u
    open(newunit=u, file='records.bin', form='unformatted', access='sequential', status='replace')
    write(u) 1.5d0, -2.25d0, 42
    write(u) 'TARBEK  ', 7
    write(u)
    write(u) (dble(k) / 3d0, k = 1, 10)
    close(u)
  end subroutine
end program
