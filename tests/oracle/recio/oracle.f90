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
  print '(a)', '<<< X1'
  write(*, '(F12.1)') -5.781076721537048d-199
  print '(a)', '>>>'
  print '(a)', '<<< X2'
  write(*, '(G13.8E1)') 722.694d0
  print '(a)', '>>>'
  print '(a)', '<<< X3'
  write(*, '(E4.1)') -9.782653269343265d+84
  print '(a)', '>>>'
  print '(a)', '<<< X4'
  write(*, '(-5P,E12.7)') -0.099999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X5'
  write(*, '(G9.1E3)') 38.5685d0
  print '(a)', '>>>'
  print '(a)', '<<< X6'
  write(*, '(F19.8)') 16134.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X7'
  write(*, '(I1)') 165258859
  print '(a)', '>>>'
  print '(a)', '<<< X8'
  write(*, '(G4.1E1)') 759.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X9'
  write(*, '(ES10.7)') 358.93d0
  print '(a)', '>>>'
  print '(a)', '<<< X10'
  write(*, '(E9.2E3)') 0.999999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X11'
  write(*, '(F17.7)') 8682.65d0
  print '(a)', '>>>'
  print '(a)', '<<< X12'
  write(*, '(F10.8)') 57.7975d0
  print '(a)', '>>>'
  print '(a)', '<<< X13'
  write(*, '(G12.6)') 892.58489d0
  print '(a)', '>>>'
  print '(a)', '<<< X14'
  write(*, '(I2)') -439368452
  print '(a)', '>>>'
  print '(a)', '<<< X15'
  write(*, '(I12)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X16'
  write(*, '(G18.6)') 9.999999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X17'
  write(*, '(F12.8)') -183.3072d0
  print '(a)', '>>>'
  print '(a)', '<<< X18'
  write(*, '(F5.3)') 9.900000000000001d-05
  print '(a)', '>>>'
  print '(a)', '<<< X19'
  write(*, '(G13.5)') 209.0636d0
  print '(a)', '>>>'
  print '(a)', '<<< X20'
  write(*, '(E8.1E1)') 626.6075d0
  print '(a)', '>>>'
  print '(a)', '<<< X21'
  write(*, '(F5.3)') 999999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X22'
  write(*, '(G12.2)') 5.072816697922205d-240
  print '(a)', '>>>'
  print '(a)', '<<< X23'
  write(*, '(G13.5E3)') -374.095d0
  print '(a)', '>>>'
  print '(a)', '<<< X24'
  write(*, '(4P,E16.4)') -83.1315d0
  print '(a)', '>>>'
  print '(a)', '<<< X25'
  write(*, '(G9.2)') -463.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X26'
  write(*, '(-1P,E18.8)') -7.332171097811146d-158
  print '(a)', '>>>'
  print '(a)', '<<< X27'
  write(*, '(I1)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X28'
  write(*, '(0P,E15.6)') -999990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X29'
  write(*, '(F10.5)') 272.31936d0
  print '(a)', '>>>'
  print '(a)', '<<< X30'
  write(*, '(G13.5)') -361.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X31'
  write(*, '(4P,E11.6)') -0.383015d0
  print '(a)', '>>>'
  print '(a)', '<<< X32'
  write(*, '(-1P,E13.4)') 89.5655d0
  print '(a)', '>>>'
  print '(a)', '<<< X33'
  write(*, '(G9.6E1)') 472.955d0
  print '(a)', '>>>'
  print '(a)', '<<< X34'
  write(*, '(I8)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X35'
  write(*, '(D10.6)') -4.259039115207488d-63
  print '(a)', '>>>'
  print '(a)', '<<< X36'
  write(*, '(G9.3)') 619.5969d0
  print '(a)', '>>>'
  print '(a)', '<<< X37'
  write(*, '(D11.2)') -900.978821d0
  print '(a)', '>>>'
  print '(a)', '<<< X38'
  write(*, '(ES17.6E3)') 99999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X39'
  write(*, '(G12.7E1)') -8.514076146941217d-95
  print '(a)', '>>>'
  print '(a)', '<<< X40'
  write(*, '(F5.0)') 945.565d0
  print '(a)', '>>>'
  print '(a)', '<<< X41'
  write(*, '(-3P,F4.0)') -292.0522d0
  print '(a)', '>>>'
  print '(a)', '<<< X42'
  write(*, '(I9.3)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X43'
  write(*, '(0P,F8.3)') -967.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X44'
  write(*, '(I12.1)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X45'
  write(*, '(E12.9E3)') -34.7245d0
  print '(a)', '>>>'
  print '(a)', '<<< X46'
  write(*, '(I3.0)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X47'
  write(*, '(G5.2)') -626.6d0
  print '(a)', '>>>'
  print '(a)', '<<< X48'
  write(*, '(G13.5E3)') 8.083945584825481d+94
  print '(a)', '>>>'
  print '(a)', '<<< X49'
  write(*, '(D8.5)') -660.29d0
  print '(a)', '>>>'
  print '(a)', '<<< X50'
  write(*, '(F5.4)') -114.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X51'
  write(*, '(G7.4)') -404.801839d0
  print '(a)', '>>>'
  print '(a)', '<<< X52'
  write(*, '(ES11.7)') 288.91854d0
  print '(a)', '>>>'
  print '(a)', '<<< X53'
  write(*, '(F12.4)') 9.990000000000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X54'
  write(*, '(3P,F4.0)') -99999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X55'
  write(*, '(F15.4)') 9.999999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X56'
  write(*, '(E18.8E1)') -0.87145d0
  print '(a)', '>>>'
  print '(a)', '<<< X57'
  write(*, '(E10.3)') 4.245265973709333d+210
  print '(a)', '>>>'
  print '(a)', '<<< X58'
  write(*, '(E17.5)') 68.8d0
  print '(a)', '>>>'
  print '(a)', '<<< X59'
  write(*, '(G8.4)') 180.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X60'
  write(*, '(G7.2E3)') 0.0811695d0
  print '(a)', '>>>'
  print '(a)', '<<< X61'
  write(*, '(D19.7)') 561.51d0
  print '(a)', '>>>'
  print '(a)', '<<< X62'
  write(*, '(I9.7)') -511842273
  print '(a)', '>>>'
  print '(a)', '<<< X63'
  write(*, '(E11.8E1)') 350.962721d0
  print '(a)', '>>>'
  print '(a)', '<<< X64'
  write(*, '(-1P,F6.2)') 719.29d0
  print '(a)', '>>>'
  print '(a)', '<<< X65'
  write(*, '(G16.5E3)') -682.90797d0
  print '(a)', '>>>'
  print '(a)', '<<< X66'
  write(*, '(D14.5)') -152.4716d0
  print '(a)', '>>>'
  print '(a)', '<<< X67'
  write(*, '(-2P,F9.0)') 0.099999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X68'
  write(*, '(G9.6E1)') 8.696084250322727d-54
  print '(a)', '>>>'
  print '(a)', '<<< X69'
  write(*, '(E11.7)') 998.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X70'
  write(*, '(F14.9)') 0.93665d0
  print '(a)', '>>>'
  print '(a)', '<<< X71'
  write(*, '(F18.8)') 200.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X72'
  write(*, '(F8.5)') -2.7187100687557586d-286
  print '(a)', '>>>'
  print '(a)', '<<< X73'
  write(*, '(3P,E14.2)') 99999.99990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X74'
  write(*, '(E11.5E3)') 0.03897441812477383d0
  print '(a)', '>>>'
  print '(a)', '<<< X75'
  write(*, '(ES12.2)') 859.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X76'
  write(*, '(D16.9)') 645.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X77'
  write(*, '(D14.6)') 99.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X78'
  write(*, '(G13.1)') 893.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X79'
  write(*, '(I3.2)') -289
  print '(a)', '>>>'
  print '(a)', '<<< X80'
  write(*, '(-3P,F14.4)') -143.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X81'
  write(*, '(D17.9)') 240.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X82'
  write(*, '(E15.5)') 99990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X83'
  write(*, '(F19.6)') 81.7004d0
  print '(a)', '>>>'
  print '(a)', '<<< X84'
  write(*, '(D15.4)') 56.35d0
  print '(a)', '>>>'
  print '(a)', '<<< X85'
  write(*, '(ES12.5E1)') 0.947405d0
  print '(a)', '>>>'
  print '(a)', '<<< X86'
  write(*, '(E8.5E1)') -490291816212637.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X87'
  write(*, '(E9.2E1)') -470.425d0
  print '(a)', '>>>'
  print '(a)', '<<< X88'
  write(*, '(1P,F4.1)') -3.74490076736238d+147
  print '(a)', '>>>'
  print '(a)', '<<< X89'
  write(*, '(-6P,E19.8)') -263.51d0
  print '(a)', '>>>'
  print '(a)', '<<< X90'
  write(*, '(F6.1)') -4.6589387494498925d-245
  print '(a)', '>>>'
  print '(a)', '<<< X91'
  write(*, '(I7)') -567
  print '(a)', '>>>'
  print '(a)', '<<< X92'
  write(*, '(G14.5)') 0.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X93'
  write(*, '(E10.4)') 0.0873155d0
  print '(a)', '>>>'
  print '(a)', '<<< X94'
  write(*, '(D14.4)') -105.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X95'
  write(*, '(ES9.1)') 9999900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X96'
  write(*, '(F6.1)') 536.638141d0
  print '(a)', '>>>'
  print '(a)', '<<< X97'
  write(*, '(8P,E17.8)') 906.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X98'
  write(*, '(F7.2)') -0.57795d0
  print '(a)', '>>>'
  print '(a)', '<<< X99'
  write(*, '(I4)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X100'
  write(*, '(-3P,F5.2)') -252.466901d0
  print '(a)', '>>>'
  print '(a)', '<<< X101'
  write(*, '(G9.1E3)') 0.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X102'
  write(*, '(G8.1)') 9.9999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X103'
  write(*, '(I3)') 33
  print '(a)', '>>>'
  print '(a)', '<<< X104'
  write(*, '(F9.7)') -743.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X105'
  write(*, '(I6.3)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X106'
  write(*, '(G13.1E1)') 0.09999999990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X107'
  write(*, '(D13.1)') 0.00099d0
  print '(a)', '>>>'
  print '(a)', '<<< X108'
  write(*, '(I2.0)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X109'
  write(*, '(G17.7E1)') 999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X110'
  write(*, '(-3P,F5.1)') 1.811656467681744d+259
  print '(a)', '>>>'
  print '(a)', '<<< X111'
  write(*, '(G20.8E1)') 328.549065d0
  print '(a)', '>>>'
  print '(a)', '<<< X112'
  write(*, '(G12.1E1)') 0.0244565d0
  print '(a)', '>>>'
  print '(a)', '<<< X113'
  write(*, '(G12.9E1)') 0.0999d0
  print '(a)', '>>>'
  print '(a)', '<<< X114'
  write(*, '(D9.1)') 0.580545d0
  print '(a)', '>>>'
  print '(a)', '<<< X115'
  write(*, '(G14.4)') 744.42899d0
  print '(a)', '>>>'
  print '(a)', '<<< X116'
  write(*, '(2P,F11.6)') 3.510464665856017d-201
  print '(a)', '>>>'
  print '(a)', '<<< X117'
  write(*, '(ES8.1E1)') 0.0575d0
  print '(a)', '>>>'
  print '(a)', '<<< X118'
  write(*, '(D9.5)') 9.999999900000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X119'
  write(*, '(G12.5)') 99.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X120'
  write(*, '(I3)') 606074237
  print '(a)', '>>>'
  print '(a)', '<<< X121'
  write(*, '(F12.0)') 9990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X122'
  write(*, '(7P,E21.9)') 9.999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X123'
  write(*, '(2P,E11.2)') -0.000999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X124'
  write(*, '(E9.1E3)') 548.38d0
  print '(a)', '>>>'
  print '(a)', '<<< X125'
  write(*, '(F1.0)') -410.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X126'
  write(*, '(F12.4)') -7.276362835544072d-59
  print '(a)', '>>>'
  print '(a)', '<<< X127'
  write(*, '(ES12.5E1)') 0.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X128'
  write(*, '(ES16.4E1)') -856.377942d0
  print '(a)', '>>>'
  print '(a)', '<<< X129'
  write(*, '(2P,E14.2)') -15.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X130'
  write(*, '(-3P,F15.4)') 999.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X131'
  write(*, '(G19.9E1)') 45.4896d0
  print '(a)', '>>>'
  print '(a)', '<<< X132'
  write(*, '(ES6.1)') 999.999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X133'
  write(*, '(F11.1)') 524.60173d0
  print '(a)', '>>>'
  print '(a)', '<<< X134'
  write(*, '(F17.5)') -3.66087197298d-312
  print '(a)', '>>>'
  print '(a)', '<<< X135'
  write(*, '(G9.6E3)') 696.558475d0
  print '(a)', '>>>'
  print '(a)', '<<< X136'
  write(*, '(F8.7)') -993.14d0
  print '(a)', '>>>'
  print '(a)', '<<< X137'
  write(*, '(F17.7)') 448.55131d0
  print '(a)', '>>>'
  print '(a)', '<<< X138'
  write(*, '(E7.3)') -638.4878d0
  print '(a)', '>>>'
  print '(a)', '<<< X139'
  write(*, '(D5.1)') -164.58441d0
  print '(a)', '>>>'
  print '(a)', '<<< X140'
  write(*, '(D13.4)') -4.4591513130863406d-251
  print '(a)', '>>>'
  print '(a)', '<<< X141'
  write(*, '(I8)') -898331108
  print '(a)', '>>>'
  print '(a)', '<<< X142'
  write(*, '(ES11.5E3)') -2.13272296927026d-309
  print '(a)', '>>>'
  print '(a)', '<<< X143'
  write(*, '(3P,F11.9)') 17.9855d0
  print '(a)', '>>>'
  print '(a)', '<<< X144'
  write(*, '(-1P,E7.2)') 694.005d0
  print '(a)', '>>>'
  print '(a)', '<<< X145'
  write(*, '(ES13.3)') 0.0950045d0
  print '(a)', '>>>'
  print '(a)', '<<< X146'
  write(*, '(G5.1)') 0.00099999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X147'
  write(*, '(1P,E16.4)') 0.268685d0
  print '(a)', '>>>'
  print '(a)', '<<< X148'
  write(*, '(E9.4E3)') 421.0042d0
  print '(a)', '>>>'
  print '(a)', '<<< X149'
  write(*, '(-2P,F6.3)') 0.0693985d0
  print '(a)', '>>>'
  print '(a)', '<<< X150'
  write(*, '(D11.2)') 26.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X151'
  write(*, '(ES7.3E1)') 623.42042d0
  print '(a)', '>>>'
  print '(a)', '<<< X152'
  write(*, '(G12.3)') -52.3232d0
  print '(a)', '>>>'
  print '(a)', '<<< X153'
  write(*, '(ES7.4)') 81.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X154'
  write(*, '(F9.3)') 572.71202d0
  print '(a)', '>>>'
  print '(a)', '<<< X155'
  write(*, '(D4.1)') 55.1505d0
  print '(a)', '>>>'
  print '(a)', '<<< X156'
  write(*, '(I11.8)') 427309004
  print '(a)', '>>>'
  print '(a)', '<<< X157'
  write(*, '(F11.4)') 1.3994427799317522d-56
  print '(a)', '>>>'
  print '(a)', '<<< X158'
  write(*, '(I6)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X159'
  write(*, '(1P,E20.8)') 23.65d0
  print '(a)', '>>>'
  print '(a)', '<<< X160'
  write(*, '(D9.4)') 2.7201764263997298d-173
  print '(a)', '>>>'
  print '(a)', '<<< X161'
  write(*, '(E13.2)') 8.48408227248454d+165
  print '(a)', '>>>'
  print '(a)', '<<< X162'
  write(*, '(F11.7)') -740.703594d0
  print '(a)', '>>>'
  print '(a)', '<<< X163'
  write(*, '(D13.4)') 229.52797d0
  print '(a)', '>>>'
  print '(a)', '<<< X164'
  write(*, '(D6.3)') 0.0405575d0
  print '(a)', '>>>'
  print '(a)', '<<< X165'
  write(*, '(ES6.3E3)') 6.811373047884652d+161
  print '(a)', '>>>'
  print '(a)', '<<< X166'
  write(*, '(G19.8)') -308.14695d0
  print '(a)', '>>>'
  print '(a)', '<<< X167'
  write(*, '(-1P,E14.2)') 99.9999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X168'
  write(*, '(D18.7)') 0.374675d0
  print '(a)', '>>>'
  print '(a)', '<<< X169'
  write(*, '(G7.1E3)') -968.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X170'
  write(*, '(D8.2)') 0.048195d0
  print '(a)', '>>>'
  print '(a)', '<<< X171'
  write(*, '(F19.8)') 9.999999990000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X172'
  write(*, '(3P,E9.2)') -557.25d0
  print '(a)', '>>>'
  print '(a)', '<<< X173'
  write(*, '(1P,E18.7)') 5.295271473148801d+178
  print '(a)', '>>>'
  print '(a)', '<<< X174'
  write(*, '(E13.5E3)') -6.93282059103661d+51
  print '(a)', '>>>'
  print '(a)', '<<< X175'
  write(*, '(D14.9)') -2.9243338288978958d+110
  print '(a)', '>>>'
  print '(a)', '<<< X176'
  write(*, '(I1)') 770892744
  print '(a)', '>>>'
  print '(a)', '<<< X177'
  write(*, '(G15.8)') 397.63d0
  print '(a)', '>>>'
  print '(a)', '<<< X178'
  write(*, '(F10.2)') -664.175d0
  print '(a)', '>>>'
  print '(a)', '<<< X179'
  write(*, '(-5P,E15.6)') -5.236582808282964d-234
  print '(a)', '>>>'
  print '(a)', '<<< X180'
  write(*, '(D16.9)') 5.098573413331977d-97
  print '(a)', '>>>'
  print '(a)', '<<< X181'
  write(*, '(I10)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X182'
  write(*, '(F10.6)') -1.5697719639476992d+167
  print '(a)', '>>>'
  print '(a)', '<<< X183'
  write(*, '(F8.4)') -7.811016949275724d-126
  print '(a)', '>>>'
  print '(a)', '<<< X184'
  write(*, '(G18.9)') 9990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X185'
  write(*, '(ES19.8)') 999999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X186'
  write(*, '(E13.2E3)') -53.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X187'
  write(*, '(G5.1E1)') -349.208944d0
  print '(a)', '>>>'
  print '(a)', '<<< X188'
  write(*, '(-1P,E11.6)') 9.86005d0
  print '(a)', '>>>'
  print '(a)', '<<< X189'
  write(*, '(G4.1E3)') 99.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X190'
  write(*, '(D12.1)') 0.00099d0
  print '(a)', '>>>'
  print '(a)', '<<< X191'
  write(*, '(F14.7)') 0.99999d0
  print '(a)', '>>>'
  print '(a)', '<<< X192'
  write(*, '(5P,E12.5)') 0.09999999990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X193'
  write(*, '(-1P,E9.3)') 999.9999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X194'
  write(*, '(G6.2E3)') -720.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X195'
  write(*, '(F15.2)') -0.0845505d0
  print '(a)', '>>>'
  print '(a)', '<<< X196'
  write(*, '(D15.6)') -601.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X197'
  write(*, '(D15.3)') -0.009999000000000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X198'
  write(*, '(0P,E17.5)') 89325.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X199'
  write(*, '(F14.2)') -0.0009999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X200'
  write(*, '(F11.5)') -6.341516587171325d+134
  print '(a)', '>>>'
  print '(a)', '<<< X201'
  write(*, '(F14.8)') 99999000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X202'
  write(*, '(G7.1E1)') -686.4d0
  print '(a)', '>>>'
  print '(a)', '<<< X203'
  write(*, '(G10.4)') -1.9722963246473556d-73
  print '(a)', '>>>'
  print '(a)', '<<< X204'
  write(*, '(D12.1)') -3.377150359005825d+181
  print '(a)', '>>>'
  print '(a)', '<<< X205'
  write(*, '(F5.2)') -999.999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X206'
  write(*, '(-2P,F5.1)') 861.305d0
  print '(a)', '>>>'
  print '(a)', '<<< X207'
  write(*, '(ES11.1E1)') 9.999999990000001d-05
  print '(a)', '>>>'
  print '(a)', '<<< X208'
  write(*, '(F9.0)') -686.198147d0
  print '(a)', '>>>'
  print '(a)', '<<< X209'
  write(*, '(7P,E15.7)') -710.351206d0
  print '(a)', '>>>'
  print '(a)', '<<< X210'
  write(*, '(F7.2)') 0.0009999d0
  print '(a)', '>>>'
  print '(a)', '<<< X211'
  write(*, '(D13.3)') 9.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X212'
  write(*, '(E9.5)') 9.9999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X213'
  write(*, '(-2P,F9.7)') 99.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X214'
  write(*, '(ES11.1E1)') 324.09749d0
  print '(a)', '>>>'
  print '(a)', '<<< X215'
  write(*, '(G15.6)') 163.05616d0
  print '(a)', '>>>'
  print '(a)', '<<< X216'
  write(*, '(-1P,E7.2)') 343.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X217'
  write(*, '(D10.4)') 749.935d0
  print '(a)', '>>>'
  print '(a)', '<<< X218'
  write(*, '(1P,F12.7)') 0.0009999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X219'
  write(*, '(F17.9)') 948.60017d0
  print '(a)', '>>>'
  print '(a)', '<<< X220'
  write(*, '(I7)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X221'
  write(*, '(ES12.4E1)') 4.422541683d-315
  print '(a)', '>>>'
  print '(a)', '<<< X222'
  write(*, '(D18.9)') 709.81547d0
  print '(a)', '>>>'
  print '(a)', '<<< X223'
  write(*, '(I4)') -309
  print '(a)', '>>>'
  print '(a)', '<<< X224'
  write(*, '(G4.1E1)') 37.0975d0
  print '(a)', '>>>'
  print '(a)', '<<< X225'
  write(*, '(-3P,F10.7)') -954.6247d0
  print '(a)', '>>>'
  print '(a)', '<<< X226'
  write(*, '(0P,E9.2)') -632.975777d0
  print '(a)', '>>>'
  print '(a)', '<<< X227'
  write(*, '(-1P,F10.7)') 5.892542877417133d+147
  print '(a)', '>>>'
  print '(a)', '<<< X228'
  write(*, '(-1P,F4.0)') -562.20641d0
  print '(a)', '>>>'
  print '(a)', '<<< X229'
  write(*, '(-6P,E19.7)') 999.9999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X230'
  write(*, '(ES12.1)') 6.278376286775185d+135
  print '(a)', '>>>'
  print '(a)', '<<< X231'
  write(*, '(G12.9)') -2.376392663147251d-63
  print '(a)', '>>>'
  print '(a)', '<<< X232'
  write(*, '(E6.3)') 1607.85d0
  print '(a)', '>>>'
  print '(a)', '<<< X233'
  write(*, '(G17.6E1)') -9.999999d-05
  print '(a)', '>>>'
  print '(a)', '<<< X234'
  write(*, '(E18.7E3)') 999990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X235'
  write(*, '(D18.6)') 502.053d0
  print '(a)', '>>>'
  print '(a)', '<<< X236'
  write(*, '(G12.1E3)') -0.0581275d0
  print '(a)', '>>>'
  print '(a)', '<<< X237'
  write(*, '(F11.7)') 562.182d0
  print '(a)', '>>>'
  print '(a)', '<<< X238'
  write(*, '(G15.3)') -840.978993d0
  print '(a)', '>>>'
  print '(a)', '<<< X239'
  write(*, '(D9.6)') 562.89375d0
  print '(a)', '>>>'
  print '(a)', '<<< X240'
  write(*, '(G5.1E3)') -422.143d0
  print '(a)', '>>>'
  print '(a)', '<<< X241'
  write(*, '(-4P,E15.6)') -1.70917937951508d-171
  print '(a)', '>>>'
  print '(a)', '<<< X242'
  write(*, '(I7)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X243'
  write(*, '(G4.1)') 0.09999999990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X244'
  write(*, '(G16.6)') -8.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X245'
  write(*, '(F10.6)') 99.5345d0
  print '(a)', '>>>'
  print '(a)', '<<< X246'
  write(*, '(F8.5)') 0.00999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X247'
  write(*, '(F4.0)') 0.315845d0
  print '(a)', '>>>'
  print '(a)', '<<< X248'
  write(*, '(I9.1)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X249'
  write(*, '(I7.3)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X250'
  write(*, '(F16.3)') -2.1401503014367296d+295
  print '(a)', '>>>'
  print '(a)', '<<< X251'
  write(*, '(I6)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X252'
  write(*, '(G13.6E3)') 782.908501d0
  print '(a)', '>>>'
  print '(a)', '<<< X253'
  write(*, '(-2P,E17.5)') -99000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X254'
  write(*, '(D12.1)') 9999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X255'
  write(*, '(D11.7)') -725.68d0
  print '(a)', '>>>'
  print '(a)', '<<< X256'
  write(*, '(F3.2)') 9.990000000000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X257'
  write(*, '(-3P,F4.0)') 91.01896d0
  print '(a)', '>>>'
  print '(a)', '<<< X258'
  write(*, '(F11.9)') -917.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X259'
  write(*, '(E20.9E1)') 777.685d0
  print '(a)', '>>>'
  print '(a)', '<<< X260'
  write(*, '(G20.9)') -382.4921d0
  print '(a)', '>>>'
  print '(a)', '<<< X261'
  write(*, '(0P,F4.1)') 550.2d0
  print '(a)', '>>>'
  print '(a)', '<<< X262'
  write(*, '(G15.4)') -4.011483920794398d-149
  print '(a)', '>>>'
  print '(a)', '<<< X263'
  write(*, '(ES14.6E1)') -3.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X264'
  write(*, '(G17.5E1)') -4.287808958489756d-104
  print '(a)', '>>>'
  print '(a)', '<<< X265'
  write(*, '(0P,E12.4)') 5.59334301451234d+116
  print '(a)', '>>>'
  print '(a)', '<<< X266'
  write(*, '(2P,E11.2)') -0.0218295d0
  print '(a)', '>>>'
  print '(a)', '<<< X267'
  write(*, '(ES12.6)') 9990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X268'
  write(*, '(G16.4)') -8.99295d0
  print '(a)', '>>>'
  print '(a)', '<<< X269'
  write(*, '(D6.1)') 0.009999999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X270'
  write(*, '(F10.7)') -5.54566536820329d+274
  print '(a)', '>>>'
  print '(a)', '<<< X271'
  write(*, '(-2P,F11.0)') -0.406335d0
  print '(a)', '>>>'
  print '(a)', '<<< X272'
  write(*, '(D10.6)') -212.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X273'
  write(*, '(I5)') -277
  print '(a)', '>>>'
  print '(a)', '<<< X274'
  write(*, '(-3P,F8.1)') -1.3016067891802874d+79
  print '(a)', '>>>'
  print '(a)', '<<< X275'
  write(*, '(E14.5E1)') 9999000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X276'
  write(*, '(F3.1)') -936.299289d0
  print '(a)', '>>>'
  print '(a)', '<<< X277'
  write(*, '(-2P,F6.0)') -407.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X278'
  write(*, '(F10.6)') 902.28d0
  print '(a)', '>>>'
  print '(a)', '<<< X279'
  write(*, '(D13.4)') -313.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X280'
  write(*, '(1P,E14.2)') -999.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X281'
  write(*, '(3P,E14.2)') -493.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X282'
  write(*, '(1P,E7.2)') -999999.9990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X283'
  write(*, '(F20.9)') 557.7641d0
  print '(a)', '>>>'
  print '(a)', '<<< X284'
  write(*, '(G7.3E3)') 964.4d0
  print '(a)', '>>>'
  print '(a)', '<<< X285'
  write(*, '(I5.0)') 599592894
  print '(a)', '>>>'
  print '(a)', '<<< X286'
  write(*, '(G18.8)') 0.511885d0
  print '(a)', '>>>'
  print '(a)', '<<< X287'
  write(*, '(-2P,E16.4)') -251.1d0
  print '(a)', '>>>'
  print '(a)', '<<< X288'
  write(*, '(-1P,E8.2)') 126183682.30451216d0
  print '(a)', '>>>'
  print '(a)', '<<< X289'
  write(*, '(G15.4E1)') 99999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X290'
  write(*, '(G11.4)') 314.660084d0
  print '(a)', '>>>'
  print '(a)', '<<< X291'
  write(*, '(F19.8)') 948.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X292'
  write(*, '(G7.4E3)') -106.077019d0
  print '(a)', '>>>'
  print '(a)', '<<< X293'
  write(*, '(-3P,F8.2)') 450.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X294'
  write(*, '(F14.5)') 354.034227d0
  print '(a)', '>>>'
  print '(a)', '<<< X295'
  write(*, '(E11.3E1)') -9.999999990000001d-05
  print '(a)', '>>>'
  print '(a)', '<<< X296'
  write(*, '(F12.1)') 9999.99999d0
  print '(a)', '>>>'
  print '(a)', '<<< X297'
  write(*, '(G15.8E1)') -991.154605d0
  print '(a)', '>>>'
  print '(a)', '<<< X298'
  write(*, '(F13.8)') 7.287140570790746d-13
  print '(a)', '>>>'
  print '(a)', '<<< X299'
  write(*, '(0P,F4.0)') -6.8468818701172875d-177
  print '(a)', '>>>'
  print '(a)', '<<< X300'
  write(*, '(F12.2)') -598.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X301'
  write(*, '(ES14.8E1)') 452.97853d0
  print '(a)', '>>>'
  print '(a)', '<<< X302'
  write(*, '(G7.4E1)') -999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X303'
  write(*, '(F8.5)') 999.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X304'
  write(*, '(E14.9)') 4.858577662406511d-130
  print '(a)', '>>>'
  print '(a)', '<<< X305'
  write(*, '(D10.3)') 99.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X306'
  write(*, '(-1P,E8.2)') -3.822817623145644d-273
  print '(a)', '>>>'
  print '(a)', '<<< X307'
  write(*, '(G13.9)') -3.5350231849979566d-55
  print '(a)', '>>>'
  print '(a)', '<<< X308'
  write(*, '(7P,E18.9)') -234.8d0
  print '(a)', '>>>'
  print '(a)', '<<< X309'
  write(*, '(ES21.9)') -552.280872d0
  print '(a)', '>>>'
  print '(a)', '<<< X310'
  write(*, '(G12.7E3)') 2279.85d0
  print '(a)', '>>>'
  print '(a)', '<<< X311'
  write(*, '(I4)') -355
  print '(a)', '>>>'
  print '(a)', '<<< X312'
  write(*, '(G11.8)') 9.999999990000001d-05
  print '(a)', '>>>'
  print '(a)', '<<< X313'
  write(*, '(G15.4E1)') 52679.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X314'
  write(*, '(ES18.6E3)') -974.29d0
  print '(a)', '>>>'
  print '(a)', '<<< X315'
  write(*, '(E11.7E3)') 999.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X316'
  write(*, '(9P,E19.8)') -5.677308942675915d+164
  print '(a)', '>>>'
  print '(a)', '<<< X317'
  write(*, '(E13.8E1)') 9.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X318'
  write(*, '(G15.4)') 8.777536186154706d-76
  print '(a)', '>>>'
  print '(a)', '<<< X319'
  write(*, '(F13.3)') -2.9278808725042316d+208
  print '(a)', '>>>'
  print '(a)', '<<< X320'
  write(*, '(G14.4)') 9.99999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X321'
  write(*, '(I6.2)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X322'
  write(*, '(F18.6)') -99.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X323'
  write(*, '(2P,F9.2)') 979.526d0
  print '(a)', '>>>'
  print '(a)', '<<< X324'
  write(*, '(G9.1)') 3.99155d0
  print '(a)', '>>>'
  print '(a)', '<<< X325'
  write(*, '(G7.3)') 213.15629d0
  print '(a)', '>>>'
  print '(a)', '<<< X326'
  write(*, '(G13.9)') 0.00999d0
  print '(a)', '>>>'
  print '(a)', '<<< X327'
  write(*, '(E12.1)') -363.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X328'
  write(*, '(D12.7)') 99.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X329'
  write(*, '(F22.9)') 199.421123d0
  print '(a)', '>>>'
  print '(a)', '<<< X330'
  write(*, '(E16.5)') 43.612d0
  print '(a)', '>>>'
  print '(a)', '<<< X331'
  write(*, '(D8.3)') -9.999999990000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X332'
  write(*, '(2P,E19.9)') -7486.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X333'
  write(*, '(G20.9E3)') 99990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X334'
  write(*, '(-1P,E11.6)') -565.0624d0
  print '(a)', '>>>'
  print '(a)', '<<< X335'
  write(*, '(G10.6E1)') 307.2d0
  print '(a)', '>>>'
  print '(a)', '<<< X336'
  write(*, '(1P,F15.3)') -474.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X337'
  write(*, '(I11.3)') -394
  print '(a)', '>>>'
  print '(a)', '<<< X338'
  write(*, '(0P,F19.6)') 565.3152d0
  print '(a)', '>>>'
  print '(a)', '<<< X339'
  write(*, '(G9.1)') 77641.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X340'
  write(*, '(E11.7)') 402.25d0
  print '(a)', '>>>'
  print '(a)', '<<< X341'
  write(*, '(I2.0)') 624918277
  print '(a)', '>>>'
  print '(a)', '<<< X342'
  write(*, '(E6.3)') 405.1422d0
  print '(a)', '>>>'
  print '(a)', '<<< X343'
  write(*, '(F15.9)') 9999000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X344'
  write(*, '(-7P,E18.9)') -228.133595d0
  print '(a)', '>>>'
  print '(a)', '<<< X345'
  write(*, '(I12)') 859
  print '(a)', '>>>'
  print '(a)', '<<< X346'
  write(*, '(1P,E8.2)') -306.05133d0
  print '(a)', '>>>'
  print '(a)', '<<< X347'
  write(*, '(G7.2)') 221.8481d0
  print '(a)', '>>>'
  print '(a)', '<<< X348'
  write(*, '(7P,E13.8)') -214.35d0
  print '(a)', '>>>'
  print '(a)', '<<< X349'
  write(*, '(G9.1E1)') -8.887540899499936d+259
  print '(a)', '>>>'
  print '(a)', '<<< X350'
  write(*, '(G14.9E3)') -400.992753d0
  print '(a)', '>>>'
  print '(a)', '<<< X351'
  write(*, '(-2P,F17.9)') -252.735d0
  print '(a)', '>>>'
  print '(a)', '<<< X352'
  write(*, '(ES13.8E1)') 981.75192d0
  print '(a)', '>>>'
  print '(a)', '<<< X353'
  write(*, '(E15.6)') -0.225115d0
  print '(a)', '>>>'
  print '(a)', '<<< X354'
  write(*, '(F18.7)') -412.8852d0
  print '(a)', '>>>'
  print '(a)', '<<< X355'
  write(*, '(F11.6)') -40.212685d0
  print '(a)', '>>>'
  print '(a)', '<<< X356'
  write(*, '(G11.5E1)') -370.4631d0
  print '(a)', '>>>'
  print '(a)', '<<< X357'
  write(*, '(ES20.8)') 0.00099999d0
  print '(a)', '>>>'
  print '(a)', '<<< X358'
  write(*, '(0P,F3.2)') 9.746505433203306d+53
  print '(a)', '>>>'
  print '(a)', '<<< X359'
  write(*, '(1P,E16.9)') 129.7677d0
  print '(a)', '>>>'
  print '(a)', '<<< X360'
  write(*, '(-2P,F9.0)') 9928.75d0
  print '(a)', '>>>'
  print '(a)', '<<< X361'
  write(*, '(I12)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X362'
  write(*, '(ES13.5E1)') 0.999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X363'
  write(*, '(3P,E7.2)') 454.40156d0
  print '(a)', '>>>'
  print '(a)', '<<< X364'
  write(*, '(G18.6E1)') -897.54d0
  print '(a)', '>>>'
  print '(a)', '<<< X365'
  write(*, '(F14.2)') 533.746d0
  print '(a)', '>>>'
  print '(a)', '<<< X366'
  write(*, '(E14.3)') -901.140778d0
  print '(a)', '>>>'
  print '(a)', '<<< X367'
  write(*, '(F11.1)') -274.25d0
  print '(a)', '>>>'
  print '(a)', '<<< X368'
  write(*, '(G10.2E1)') 481.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X369'
  write(*, '(F20.8)') 127.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X370'
  write(*, '(D12.8)') 0.999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X371'
  write(*, '(G14.9E3)') -0.0971625d0
  print '(a)', '>>>'
  print '(a)', '<<< X372'
  write(*, '(E16.6)') 99.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X373'
  write(*, '(ES14.3E1)') 9.40249003846437d+193
  print '(a)', '>>>'
  print '(a)', '<<< X374'
  write(*, '(ES7.1)') 0.00999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X375'
  write(*, '(-1P,E13.3)') 1942.95d0
  print '(a)', '>>>'
  print '(a)', '<<< X376'
  write(*, '(E11.1E1)') -414.66d0
  print '(a)', '>>>'
  print '(a)', '<<< X377'
  write(*, '(F13.3)') -0.0530425d0
  print '(a)', '>>>'
  print '(a)', '<<< X378'
  write(*, '(D13.3)') 0.0181625d0
  print '(a)', '>>>'
  print '(a)', '<<< X379'
  write(*, '(E17.8)') 9.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X380'
  write(*, '(F19.9)') 748.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X381'
  write(*, '(ES19.9E1)') -487.1093d0
  print '(a)', '>>>'
  print '(a)', '<<< X382'
  write(*, '(G13.9E3)') 895.4876d0
  print '(a)', '>>>'
  print '(a)', '<<< X383'
  write(*, '(G11.6E3)') -232.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X384'
  write(*, '(G19.8)') -450.952d0
  print '(a)', '>>>'
  print '(a)', '<<< X385'
  write(*, '(ES21.9)') 3.6274681870441944d-274
  print '(a)', '>>>'
  print '(a)', '<<< X386'
  write(*, '(F12.7)') -6.788845286822507d-62
  print '(a)', '>>>'
  print '(a)', '<<< X387'
  write(*, '(3P,F20.8)') -615.43d0
  print '(a)', '>>>'
  print '(a)', '<<< X388'
  write(*, '(E16.4)') 774.059d0
  print '(a)', '>>>'
  print '(a)', '<<< X389'
  write(*, '(-4P,E18.9)') -554.89639d0
  print '(a)', '>>>'
  print '(a)', '<<< X390'
  write(*, '(G6.1E3)') -418.78d0
  print '(a)', '>>>'
  print '(a)', '<<< X391'
  write(*, '(-2P,F12.6)') -494.33225d0
  print '(a)', '>>>'
  print '(a)', '<<< X392'
  write(*, '(G12.1)') 494.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X393'
  write(*, '(G16.5E1)') 9.999999000000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X394'
  write(*, '(F16.8)') 499.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X395'
  write(*, '(G14.2)') 996.35249d0
  print '(a)', '>>>'
  print '(a)', '<<< X396'
  write(*, '(E13.8E1)') -585.7215d0
  print '(a)', '>>>'
  print '(a)', '<<< X397'
  write(*, '(G14.2E3)') -119.84d0
  print '(a)', '>>>'
  print '(a)', '<<< X398'
  write(*, '(1P,E7.2)') 618.202614d0
  print '(a)', '>>>'
  print '(a)', '<<< X399'
  write(*, '(-2P,F5.1)') 65.1235d0
  print '(a)', '>>>'
  print '(a)', '<<< X400'
  write(*, '(-1P,E7.2)') -3.3667608089106317d+208
  print '(a)', '>>>'
  print '(a)', '<<< X401'
  write(*, '(E5.2E3)') 398.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X402'
  write(*, '(I5.3)') -671
  print '(a)', '>>>'
  print '(a)', '<<< X403'
  write(*, '(F7.4)') 797.2d0
  print '(a)', '>>>'
  print '(a)', '<<< X404'
  write(*, '(D11.2)') -389.265d0
  print '(a)', '>>>'
  print '(a)', '<<< X405'
  write(*, '(G16.5)') -0.009999999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X406'
  write(*, '(E8.5E3)') -993.97057d0
  print '(a)', '>>>'
  print '(a)', '<<< X407'
  write(*, '(G10.1E1)') 0.616435d0
  print '(a)', '>>>'
  print '(a)', '<<< X408'
  write(*, '(F3.1)') 949.40015d0
  print '(a)', '>>>'
  print '(a)', '<<< X409'
  write(*, '(G9.4E1)') -248.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X410'
  write(*, '(3P,E15.3)') 96.0795d0
  print '(a)', '>>>'
  print '(a)', '<<< X411'
  write(*, '(-2P,F10.9)') -67.6185d0
  print '(a)', '>>>'
  print '(a)', '<<< X412'
  write(*, '(G11.8E1)') 210.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X413'
  write(*, '(I3)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X414'
  write(*, '(3P,F10.7)') 490.5081d0
  print '(a)', '>>>'
  print '(a)', '<<< X415'
  write(*, '(F16.3)') -9.99d-05
  print '(a)', '>>>'
  print '(a)', '<<< X416'
  write(*, '(6P,E11.6)') 459.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X417'
  write(*, '(I12)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X418'
  write(*, '(G10.6E3)') 9.99999d-05
  print '(a)', '>>>'
  print '(a)', '<<< X419'
  write(*, '(ES20.8)') 203.8d0
  print '(a)', '>>>'
  print '(a)', '<<< X420'
  write(*, '(G19.8)') -9.900000000000001d-05
  print '(a)', '>>>'
  print '(a)', '<<< X421'
  write(*, '(F6.1)') 9.99999d-05
  print '(a)', '>>>'
  print '(a)', '<<< X422'
  write(*, '(ES15.6E1)') -614.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X423'
  write(*, '(-3P,F3.0)') -7.943195961812577d-59
  print '(a)', '>>>'
  print '(a)', '<<< X424'
  write(*, '(D16.4)') 9898.35d0
  print '(a)', '>>>'
  print '(a)', '<<< X425'
  write(*, '(F2.0)') -8.116945789346768d-291
  print '(a)', '>>>'
  print '(a)', '<<< X426'
  write(*, '(F13.9)') 5.73775d0
  print '(a)', '>>>'
  print '(a)', '<<< X427'
  write(*, '(ES7.2)') 809.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X428'
  write(*, '(D14.8)') -562.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X429'
  write(*, '(4P,E12.4)') 0.09999000000000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X430'
  write(*, '(F13.9)') 534.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X431'
  write(*, '(G12.7)') 663.222d0
  print '(a)', '>>>'
  print '(a)', '<<< X432'
  write(*, '(F11.7)') -696.245d0
  print '(a)', '>>>'
  print '(a)', '<<< X433'
  write(*, '(F12.8)') -976.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X434'
  write(*, '(2P,E9.2)') 9.010277428066674d+95
  print '(a)', '>>>'
  print '(a)', '<<< X435'
  write(*, '(E15.7E1)') 4.889314944107737d+16
  print '(a)', '>>>'
  print '(a)', '<<< X436'
  write(*, '(G9.5E3)') 4.4772556589125265d-200
  print '(a)', '>>>'
  print '(a)', '<<< X437'
  write(*, '(1P,E13.3)') 3.991340230574136d-50
  print '(a)', '>>>'
  print '(a)', '<<< X438'
  write(*, '(4P,E19.7)') 5.90027926776535d+41
  print '(a)', '>>>'
  print '(a)', '<<< X439'
  write(*, '(G15.8E1)') -47.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X440'
  write(*, '(I9.9)') 850
  print '(a)', '>>>'
  print '(a)', '<<< X441'
  write(*, '(ES7.1)') 6.633949262293398d-57
  print '(a)', '>>>'
  print '(a)', '<<< X442'
  write(*, '(F9.3)') 1.7530802058253635d-15
  print '(a)', '>>>'
  print '(a)', '<<< X443'
  write(*, '(7P,E11.6)') 534.1395d0
  print '(a)', '>>>'
  print '(a)', '<<< X444'
  write(*, '(D19.8)') 7.919061932227769d-305
  print '(a)', '>>>'
  print '(a)', '<<< X445'
  write(*, '(F7.5)') -333.519d0
  print '(a)', '>>>'
  print '(a)', '<<< X446'
  write(*, '(G16.7E3)') 59.9195d0
  print '(a)', '>>>'
  print '(a)', '<<< X447'
  write(*, '(F17.4)') 8.32062079533364d-69
  print '(a)', '>>>'
  print '(a)', '<<< X448'
  write(*, '(F19.5)') 0.0999d0
  print '(a)', '>>>'
  print '(a)', '<<< X449'
  write(*, '(E12.2E3)') -102.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X450'
  write(*, '(I10)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X451'
  write(*, '(G15.4)') 318.748011d0
  print '(a)', '>>>'
  print '(a)', '<<< X452'
  write(*, '(-2P,F12.7)') -994.636247d0
  print '(a)', '>>>'
  print '(a)', '<<< X453'
  write(*, '(E16.5E1)') 877.8d0
  print '(a)', '>>>'
  print '(a)', '<<< X454'
  write(*, '(ES11.4)') 999999.9990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X455'
  write(*, '(0P,E8.2)') 0.0247225d0
  print '(a)', '>>>'
  print '(a)', '<<< X456'
  write(*, '(F12.6)') 0.253275d0
  print '(a)', '>>>'
  print '(a)', '<<< X457'
  write(*, '(F13.1)') -414.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X458'
  write(*, '(F6.3)') -908.529339d0
  print '(a)', '>>>'
  print '(a)', '<<< X459'
  write(*, '(2P,E10.3)') 204.74415d0
  print '(a)', '>>>'
  print '(a)', '<<< X460'
  write(*, '(F23.9)') -58.475665d0
  print '(a)', '>>>'
  print '(a)', '<<< X461'
  write(*, '(ES7.2)') 701.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X462'
  write(*, '(F14.2)') -622.65d0
  print '(a)', '>>>'
  print '(a)', '<<< X463'
  write(*, '(F8.2)') 3.130485578575917d-188
  print '(a)', '>>>'
  print '(a)', '<<< X464'
  write(*, '(G20.9)') 9.752531604338811d-24
  print '(a)', '>>>'
  print '(a)', '<<< X465'
  write(*, '(E11.4E1)') -6.236241320449305d+134
  print '(a)', '>>>'
  print '(a)', '<<< X466'
  write(*, '(1P,E17.6)') -365.225d0
  print '(a)', '>>>'
  print '(a)', '<<< X467'
  write(*, '(3P,F20.7)') 282.335d0
  print '(a)', '>>>'
  print '(a)', '<<< X468'
  write(*, '(ES10.6E3)') -9.9999d-05
  print '(a)', '>>>'
  print '(a)', '<<< X469'
  write(*, '(1P,E15.6)') -7.814248817409324d+136
  print '(a)', '>>>'
  print '(a)', '<<< X470'
  write(*, '(D11.1)') 636.02d0
  print '(a)', '>>>'
  print '(a)', '<<< X471'
  write(*, '(E19.9)') -6.597017163230943d+126
  print '(a)', '>>>'
  print '(a)', '<<< X472'
  write(*, '(0P,E7.2)') 9990000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X473'
  write(*, '(D18.8)') -0.00099999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X474'
  write(*, '(F14.8)') -109.063789d0
  print '(a)', '>>>'
  print '(a)', '<<< X475'
  write(*, '(I11.8)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X476'
  write(*, '(1P,E15.3)') -607.66888d0
  print '(a)', '>>>'
  print '(a)', '<<< X477'
  write(*, '(D12.4)') 8.149298253135456d+114
  print '(a)', '>>>'
  print '(a)', '<<< X478'
  write(*, '(I2)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X479'
  write(*, '(ES8.1)') 62112.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X480'
  write(*, '(2P,F10.6)') -6.9685075664894016d-118
  print '(a)', '>>>'
  print '(a)', '<<< X481'
  write(*, '(ES9.1)') 903.29076d0
  print '(a)', '>>>'
  print '(a)', '<<< X482'
  write(*, '(G9.4)') 99.99999000000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X483'
  write(*, '(0P,E12.2)') 99999900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X484'
  write(*, '(G15.5)') 9.999999990000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X485'
  write(*, '(F13.8)') -99.99999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X486'
  write(*, '(F3.0)') 560.962d0
  print '(a)', '>>>'
  print '(a)', '<<< X487'
  write(*, '(-3P,F9.2)') -933.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X488'
  write(*, '(E10.5)') 873.77194d0
  print '(a)', '>>>'
  print '(a)', '<<< X489'
  write(*, '(G11.2E3)') -9544.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X490'
  write(*, '(ES7.3E1)') -3.85475d0
  print '(a)', '>>>'
  print '(a)', '<<< X491'
  write(*, '(0P,E10.2)') 3030.35d0
  print '(a)', '>>>'
  print '(a)', '<<< X492'
  write(*, '(G10.4)') -0.262075d0
  print '(a)', '>>>'
  print '(a)', '<<< X493'
  write(*, '(F7.2)') 775.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X494'
  write(*, '(G11.6)') -2.5611185930043235d-188
  print '(a)', '>>>'
  print '(a)', '<<< X495'
  write(*, '(-1P,E21.9)') 973.8084d0
  print '(a)', '>>>'
  print '(a)', '<<< X496'
  write(*, '(I7)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X497'
  write(*, '(1P,F9.8)') -105.63d0
  print '(a)', '>>>'
  print '(a)', '<<< X498'
  write(*, '(-1P,E9.2)') 99990000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X499'
  write(*, '(-2P,F22.8)') -3.7766430304985946d+171
  print '(a)', '>>>'
  print '(a)', '<<< X500'
  write(*, '(D12.8)') 325.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X501'
  write(*, '(-2P,E12.6)') 7820.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X502'
  write(*, '(F11.1)') 6.847151815804531d-245
  print '(a)', '>>>'
  print '(a)', '<<< X503'
  write(*, '(F15.9)') -689.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X504'
  write(*, '(F15.3)') -945.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X505'
  write(*, '(F15.7)') -274.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X506'
  write(*, '(-3P,E16.5)') -565.70688d0
  print '(a)', '>>>'
  print '(a)', '<<< X507'
  write(*, '(ES17.6)') -9.592549233018872d-116
  print '(a)', '>>>'
  print '(a)', '<<< X508'
  write(*, '(G9.5)') 846.964d0
  print '(a)', '>>>'
  print '(a)', '<<< X509'
  write(*, '(G15.7E3)') 94.10158d0
  print '(a)', '>>>'
  print '(a)', '<<< X510'
  write(*, '(ES14.9E1)') 316.52d0
  print '(a)', '>>>'
  print '(a)', '<<< X511'
  write(*, '(G13.2)') 251.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X512'
  write(*, '(G6.1E3)') 0.0809515d0
  print '(a)', '>>>'
  print '(a)', '<<< X513'
  write(*, '(G11.4E3)') 16.194095d0
  print '(a)', '>>>'
  print '(a)', '<<< X514'
  write(*, '(-4P,E16.7)') 51990.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X515'
  write(*, '(E14.8E1)') 9999.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X516'
  write(*, '(1P,E13.4)') 90891.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X517'
  write(*, '(F10.3)') 609.71022d0
  print '(a)', '>>>'
  print '(a)', '<<< X518'
  write(*, '(F4.1)') 332.421d0
  print '(a)', '>>>'
  print '(a)', '<<< X519'
  write(*, '(I2.1)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X520'
  write(*, '(G13.2)') -4.13456916583153d-87
  print '(a)', '>>>'
  print '(a)', '<<< X521'
  write(*, '(ES16.4E3)') -3.1363081728308906d-280
  print '(a)', '>>>'
  print '(a)', '<<< X522'
  write(*, '(D14.8)') 317.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X523'
  write(*, '(F11.5)') -0.9999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X524'
  write(*, '(7P,E14.6)') -9.999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X525'
  write(*, '(F10.8)') 1.0917912671998998d-257
  print '(a)', '>>>'
  print '(a)', '<<< X526'
  write(*, '(ES14.7)') 622.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X527'
  write(*, '(F5.0)') 980.89376d0
  print '(a)', '>>>'
  print '(a)', '<<< X528'
  write(*, '(ES9.3E3)') -5.7481928081360504d+88
  print '(a)', '>>>'
  print '(a)', '<<< X529'
  write(*, '(E14.8)') 181.75d0
  print '(a)', '>>>'
  print '(a)', '<<< X530'
  write(*, '(-1P,F20.8)') 9999.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X531'
  write(*, '(D14.5)') 606.165d0
  print '(a)', '>>>'
  print '(a)', '<<< X532'
  write(*, '(-1P,E12.2)') -7.132d0
  print '(a)', '>>>'
  print '(a)', '<<< X533'
  write(*, '(G8.1)') -551.244513d0
  print '(a)', '>>>'
  print '(a)', '<<< X534'
  write(*, '(0P,F20.7)') -50.754d0
  print '(a)', '>>>'
  print '(a)', '<<< X535'
  write(*, '(I4)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X536'
  write(*, '(F12.7)') -834.033d0
  print '(a)', '>>>'
  print '(a)', '<<< X537'
  write(*, '(D11.8)') 38.1465d0
  print '(a)', '>>>'
  print '(a)', '<<< X538'
  write(*, '(I5)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X539'
  write(*, '(D13.4)') -716.4071d0
  print '(a)', '>>>'
  print '(a)', '<<< X540'
  write(*, '(-2P,F12.5)') -715.59d0
  print '(a)', '>>>'
  print '(a)', '<<< X541'
  write(*, '(I3)') 501
  print '(a)', '>>>'
  print '(a)', '<<< X542'
  write(*, '(D5.1)') -7.1729818354901634d+28
  print '(a)', '>>>'
  print '(a)', '<<< X543'
  write(*, '(F13.9)') 9.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X544'
  write(*, '(I8.1)') 371
  print '(a)', '>>>'
  print '(a)', '<<< X545'
  write(*, '(G6.2E1)') 46.4855d0
  print '(a)', '>>>'
  print '(a)', '<<< X546'
  write(*, '(G6.3E1)') -9.9999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X547'
  write(*, '(1P,F6.3)') 99999.99990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X548'
  write(*, '(G12.7)') -760.16d0
  print '(a)', '>>>'
  print '(a)', '<<< X549'
  write(*, '(F11.9)') -999999.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X550'
  write(*, '(ES13.2)') 6.20075d0
  print '(a)', '>>>'
  print '(a)', '<<< X551'
  write(*, '(G8.1)') -872.042d0
  print '(a)', '>>>'
  print '(a)', '<<< X552'
  write(*, '(4P,E11.4)') -66.5005d0
  print '(a)', '>>>'
  print '(a)', '<<< X553'
  write(*, '(F13.6)') -880.3351d0
  print '(a)', '>>>'
  print '(a)', '<<< X554'
  write(*, '(1P,F10.6)') -7.2638749058402d-231
  print '(a)', '>>>'
  print '(a)', '<<< X555'
  write(*, '(F16.7)') 900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X556'
  write(*, '(G17.9E3)') -8.975666619211031d-30
  print '(a)', '>>>'
  print '(a)', '<<< X557'
  write(*, '(F17.4)') -1.4753398664207174d-172
  print '(a)', '>>>'
  print '(a)', '<<< X558'
  write(*, '(ES12.8)') 688.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X559'
  write(*, '(I2)') -416
  print '(a)', '>>>'
  print '(a)', '<<< X560'
  write(*, '(F5.2)') -431.311829d0
  print '(a)', '>>>'
  print '(a)', '<<< X561'
  write(*, '(I10)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X562'
  write(*, '(ES9.1)') 7.900599968559807d+128
  print '(a)', '>>>'
  print '(a)', '<<< X563'
  write(*, '(D11.1)') -27.022971d0
  print '(a)', '>>>'
  print '(a)', '<<< X564'
  write(*, '(ES9.1)') 684.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X565'
  write(*, '(3P,F9.5)') 0.009999999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X566'
  write(*, '(E9.1)') 1.5259932724149517d-190
  print '(a)', '>>>'
  print '(a)', '<<< X567'
  write(*, '(D12.7)') 935.45d0
  print '(a)', '>>>'
  print '(a)', '<<< X568'
  write(*, '(G9.4)') -9.219888063219368d-91
  print '(a)', '>>>'
  print '(a)', '<<< X569'
  write(*, '(ES7.1)') 0.432645d0
  print '(a)', '>>>'
  print '(a)', '<<< X570'
  write(*, '(I12)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X571'
  write(*, '(E15.3)') 7.977393306057969d+254
  print '(a)', '>>>'
  print '(a)', '<<< X572'
  write(*, '(E12.3E1)') -879.445482d0
  print '(a)', '>>>'
  print '(a)', '<<< X573'
  write(*, '(ES11.2)') 7.444704851798188d-101
  print '(a)', '>>>'
  print '(a)', '<<< X574'
  write(*, '(ES16.5E1)') -1.6356272000389228d+240
  print '(a)', '>>>'
  print '(a)', '<<< X575'
  write(*, '(3P,F18.9)') -897.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X576'
  write(*, '(G18.6E1)') -623.4006d0
  print '(a)', '>>>'
  print '(a)', '<<< X577'
  write(*, '(I5.1)') -384
  print '(a)', '>>>'
  print '(a)', '<<< X578'
  write(*, '(F21.8)') -31.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X579'
  write(*, '(ES11.6)') 4.940132362485543d+114
  print '(a)', '>>>'
  print '(a)', '<<< X580'
  write(*, '(0P,E7.2)') -758.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X581'
  write(*, '(2P,F6.4)') 9.966935119550379d+206
  print '(a)', '>>>'
  print '(a)', '<<< X582'
  write(*, '(E17.7)') -126.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X583'
  write(*, '(F8.1)') 0.09999000000000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X584'
  write(*, '(2P,F13.2)') -937.201d0
  print '(a)', '>>>'
  print '(a)', '<<< X585'
  write(*, '(F6.3)') 338.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X586'
  write(*, '(F8.6)') -504.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X587'
  write(*, '(G4.1)') 554.83d0
  print '(a)', '>>>'
  print '(a)', '<<< X588'
  write(*, '(F15.3)') 99900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X589'
  write(*, '(ES12.7E3)') 827.301d0
  print '(a)', '>>>'
  print '(a)', '<<< X590'
  write(*, '(G17.9E3)') -1.22217d-319
  print '(a)', '>>>'
  print '(a)', '<<< X591'
  write(*, '(F10.8)') 0.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X592'
  write(*, '(E11.2)') -327.239d0
  print '(a)', '>>>'
  print '(a)', '<<< X593'
  write(*, '(0P,F20.9)') -2.0558485528023865d+296
  print '(a)', '>>>'
  print '(a)', '<<< X594'
  write(*, '(G11.6)') 9.4395d0
  print '(a)', '>>>'
  print '(a)', '<<< X595'
  write(*, '(1P,F20.7)') 6.069668441983966d-309
  print '(a)', '>>>'
  print '(a)', '<<< X596'
  write(*, '(F15.6)') 0.099999d0
  print '(a)', '>>>'
  print '(a)', '<<< X597'
  write(*, '(F16.4)') 5.2735d0
  print '(a)', '>>>'
  print '(a)', '<<< X598'
  write(*, '(3P,E12.5)') -9.411088431004868d-191
  print '(a)', '>>>'
  print '(a)', '<<< X599'
  write(*, '(D13.8)') 1.2136007160114183d+171
  print '(a)', '>>>'
  print '(a)', '<<< X600'
  write(*, '(G18.6)') 3.51695d0
  print '(a)', '>>>'
  print '(a)', '<<< X601'
  write(*, '(G17.8)') -180.9236d0
  print '(a)', '>>>'
  print '(a)', '<<< X602'
  write(*, '(F13.8)') -334.209904d0
  print '(a)', '>>>'
  print '(a)', '<<< X603'
  write(*, '(G13.1)') 9.011478400089714d+286
  print '(a)', '>>>'
  print '(a)', '<<< X604'
  write(*, '(G10.3E3)') 925.14115d0
  print '(a)', '>>>'
  print '(a)', '<<< X605'
  write(*, '(3P,F17.3)') 635.628d0
  print '(a)', '>>>'
  print '(a)', '<<< X606'
  write(*, '(-4P,E15.5)') -990.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X607'
  write(*, '(D17.9)') -9999990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X608'
  write(*, '(G15.8E3)') 0.00099999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X609'
  write(*, '(-5P,E17.8)') 38.455d0
  print '(a)', '>>>'
  print '(a)', '<<< X610'
  write(*, '(ES18.9E1)') -759.879d0
  print '(a)', '>>>'
  print '(a)', '<<< X611'
  write(*, '(G9.6E3)') 5.25465d0
  print '(a)', '>>>'
  print '(a)', '<<< X612'
  write(*, '(I8)') 214350409
  print '(a)', '>>>'
  print '(a)', '<<< X613'
  write(*, '(-1P,F15.5)') -99999000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X614'
  write(*, '(D7.2)') -4.5805780559900836d-173
  print '(a)', '>>>'
  print '(a)', '<<< X615'
  write(*, '(1P,F17.5)') 23358.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X616'
  write(*, '(ES17.5E1)') 756.557852d0
  print '(a)', '>>>'
  print '(a)', '<<< X617'
  write(*, '(G17.5E3)') 997.8082d0
  print '(a)', '>>>'
  print '(a)', '<<< X618'
  write(*, '(-1P,E12.2)') -989.2327d0
  print '(a)', '>>>'
  print '(a)', '<<< X619'
  write(*, '(D14.9)') -651.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X620'
  write(*, '(E9.3E3)') 839.842208d0
  print '(a)', '>>>'
  print '(a)', '<<< X621'
  write(*, '(F18.8)') 211.032d0
  print '(a)', '>>>'
  print '(a)', '<<< X622'
  write(*, '(E7.2)') -0.0841985d0
  print '(a)', '>>>'
  print '(a)', '<<< X623'
  write(*, '(F6.4)') 265.935d0
  print '(a)', '>>>'
  print '(a)', '<<< X624'
  write(*, '(2P,F12.0)') 4.4074563965701284d+80
  print '(a)', '>>>'
  print '(a)', '<<< X625'
  write(*, '(G17.5E3)') -1108.65d0
  print '(a)', '>>>'
  print '(a)', '<<< X626'
  write(*, '(-2P,E10.5)') 678.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X627'
  write(*, '(F17.9)') 697.79d0
  print '(a)', '>>>'
  print '(a)', '<<< X628'
  write(*, '(ES13.2E1)') -932.475475d0
  print '(a)', '>>>'
  print '(a)', '<<< X629'
  write(*, '(F22.9)') -289.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X630'
  write(*, '(2P,F21.7)') -9214.65d0
  print '(a)', '>>>'
  print '(a)', '<<< X631'
  write(*, '(I2)') -457
  print '(a)', '>>>'
  print '(a)', '<<< X632'
  write(*, '(E10.7E3)') 990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X633'
  write(*, '(G11.2E3)') -263.50936d0
  print '(a)', '>>>'
  print '(a)', '<<< X634'
  write(*, '(I7)') -739334048
  print '(a)', '>>>'
  print '(a)', '<<< X635'
  write(*, '(F17.5)') 99999000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X636'
  write(*, '(G14.7)') 9.999999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X637'
  write(*, '(2P,F9.3)') -4.8921247892984814d-189
  print '(a)', '>>>'
  print '(a)', '<<< X638'
  write(*, '(F12.7)') -6.074465475268886d-260
  print '(a)', '>>>'
  print '(a)', '<<< X639'
  write(*, '(F22.9)') -999999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X640'
  write(*, '(-1P,F17.9)') 9.999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X641'
  write(*, '(E10.5E3)') 54461.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X642'
  write(*, '(F12.5)') -344.6803d0
  print '(a)', '>>>'
  print '(a)', '<<< X643'
  write(*, '(F13.8)') 0.0561745d0
  print '(a)', '>>>'
  print '(a)', '<<< X644'
  write(*, '(G13.5E1)') 99999999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X645'
  write(*, '(G13.1)') -182.4018d0
  print '(a)', '>>>'
  print '(a)', '<<< X646'
  write(*, '(F8.1)') 164.865d0
  print '(a)', '>>>'
  print '(a)', '<<< X647'
  write(*, '(E8.5)') -77.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X648'
  write(*, '(ES15.5)') -27773.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X649'
  write(*, '(I6)') -457
  print '(a)', '>>>'
  print '(a)', '<<< X650'
  write(*, '(I12.1)') -297
  print '(a)', '>>>'
  print '(a)', '<<< X651'
  write(*, '(ES6.2)') 280.387334d0
  print '(a)', '>>>'
  print '(a)', '<<< X652'
  write(*, '(1P,F11.7)') 472.6d0
  print '(a)', '>>>'
  print '(a)', '<<< X653'
  write(*, '(E16.4)') -600.9348d0
  print '(a)', '>>>'
  print '(a)', '<<< X654'
  write(*, '(ES9.6)') -4.632194651133801d-223
  print '(a)', '>>>'
  print '(a)', '<<< X655'
  write(*, '(D9.4)') -9.9999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X656'
  write(*, '(-7P,E14.8)') 0.3705d0
  print '(a)', '>>>'
  print '(a)', '<<< X657'
  write(*, '(0P,E12.6)') 0.0268215d0
  print '(a)', '>>>'
  print '(a)', '<<< X658'
  write(*, '(I9)') 559277276
  print '(a)', '>>>'
  print '(a)', '<<< X659'
  write(*, '(I6.5)') 945
  print '(a)', '>>>'
  print '(a)', '<<< X660'
  write(*, '(-2P,F20.7)') -934.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X661'
  write(*, '(F17.3)') 0.260985d0
  print '(a)', '>>>'
  print '(a)', '<<< X662'
  write(*, '(E18.9)') -88.77d0
  print '(a)', '>>>'
  print '(a)', '<<< X663'
  write(*, '(I11)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X664'
  write(*, '(-6P,E21.9)') -6.178353554204874d-59
  print '(a)', '>>>'
  print '(a)', '<<< X665'
  write(*, '(E20.8)') 913.506d0
  print '(a)', '>>>'
  print '(a)', '<<< X666'
  write(*, '(-3P,E13.4)') 0.0628625d0
  print '(a)', '>>>'
  print '(a)', '<<< X667'
  write(*, '(G9.2)') 9999999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X668'
  write(*, '(F5.4)') 1.403853639845876d+241
  print '(a)', '>>>'
  print '(a)', '<<< X669'
  write(*, '(ES19.9E3)') 9.999000000000001d-05
  print '(a)', '>>>'
  print '(a)', '<<< X670'
  write(*, '(0P,F11.1)') -412.19412d0
  print '(a)', '>>>'
  print '(a)', '<<< X671'
  write(*, '(I2)') 989813383
  print '(a)', '>>>'
  print '(a)', '<<< X672'
  write(*, '(ES8.1)') -959.3712d0
  print '(a)', '>>>'
  print '(a)', '<<< X673'
  write(*, '(D17.6)') 9.999999990000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X674'
  write(*, '(0P,F19.9)') 551.615d0
  print '(a)', '>>>'
  print '(a)', '<<< X675'
  write(*, '(-3P,F7.3)') 0.603955d0
  print '(a)', '>>>'
  print '(a)', '<<< X676'
  write(*, '(ES7.1E3)') -987.1d0
  print '(a)', '>>>'
  print '(a)', '<<< X677'
  write(*, '(G21.9)') -300.82d0
  print '(a)', '>>>'
  print '(a)', '<<< X678'
  write(*, '(G11.5E1)') -520.4082d0
  print '(a)', '>>>'
  print '(a)', '<<< X679'
  write(*, '(D8.4)') 4.88395d0
  print '(a)', '>>>'
  print '(a)', '<<< X680'
  write(*, '(F14.5)') 0.0042945d0
  print '(a)', '>>>'
  print '(a)', '<<< X681'
  write(*, '(D18.7)') -3.6945590044743606d-262
  print '(a)', '>>>'
  print '(a)', '<<< X682'
  write(*, '(I11.11)') -456872837
  print '(a)', '>>>'
  print '(a)', '<<< X683'
  write(*, '(ES15.8)') 56.697d0
  print '(a)', '>>>'
  print '(a)', '<<< X684'
  write(*, '(E14.3E3)') 9999999.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X685'
  write(*, '(ES12.5)') 5.83405d0
  print '(a)', '>>>'
  print '(a)', '<<< X686'
  write(*, '(6P,E12.7)') 609.09886d0
  print '(a)', '>>>'
  print '(a)', '<<< X687'
  write(*, '(-2P,F2.0)') 727.802d0
  print '(a)', '>>>'
  print '(a)', '<<< X688'
  write(*, '(G14.3)') 9.999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X689'
  write(*, '(-8P,E18.9)') 167.94156d0
  print '(a)', '>>>'
  print '(a)', '<<< X690'
  write(*, '(-3P,F18.8)') 939.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X691'
  write(*, '(ES14.9)') 7.342396598867234d+241
  print '(a)', '>>>'
  print '(a)', '<<< X692'
  write(*, '(-4P,E14.6)') 0.427355d0
  print '(a)', '>>>'
  print '(a)', '<<< X693'
  write(*, '(ES7.1)') 0.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X694'
  write(*, '(F13.6)') 92755.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X695'
  write(*, '(F11.0)') -53.2905d0
  print '(a)', '>>>'
  print '(a)', '<<< X696'
  write(*, '(G16.6)') -0.00099999d0
  print '(a)', '>>>'
  print '(a)', '<<< X697'
  write(*, '(D13.7)') 9.9d-06
  print '(a)', '>>>'
  print '(a)', '<<< X698'
  write(*, '(I6)') -756330191
  print '(a)', '>>>'
  print '(a)', '<<< X699'
  write(*, '(G6.1E3)') 707.905d0
  print '(a)', '>>>'
  print '(a)', '<<< X700'
  write(*, '(G11.4E1)') -762.078376d0
  print '(a)', '>>>'
  print '(a)', '<<< X701'
  write(*, '(F17.3)') 515.86d0
  print '(a)', '>>>'
  print '(a)', '<<< X702'
  write(*, '(I1)') 678
  print '(a)', '>>>'
  print '(a)', '<<< X703'
  write(*, '(G10.6E3)') 7.189666806876198d+134
  print '(a)', '>>>'
  print '(a)', '<<< X704'
  write(*, '(D17.6)') -2.189969113860424d-120
  print '(a)', '>>>'
  print '(a)', '<<< X705'
  write(*, '(G7.1E3)') -5.122663542466539d-49
  print '(a)', '>>>'
  print '(a)', '<<< X706'
  write(*, '(G15.5)') 700.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X707'
  write(*, '(G7.1)') 1740.85d0
  print '(a)', '>>>'
  print '(a)', '<<< X708'
  write(*, '(G16.5)') 3.162220475610538d+172
  print '(a)', '>>>'
  print '(a)', '<<< X709'
  write(*, '(-3P,F1.0)') 8076.25d0
  print '(a)', '>>>'
  print '(a)', '<<< X710'
  write(*, '(I4)') 32251913
  print '(a)', '>>>'
  print '(a)', '<<< X711'
  write(*, '(F3.2)') -6.31365d0
  print '(a)', '>>>'
  print '(a)', '<<< X712'
  write(*, '(D11.3)') 832.12d0
  print '(a)', '>>>'
  print '(a)', '<<< X713'
  write(*, '(G8.2)') 99.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X714'
  write(*, '(3P,E12.2)') 574.15d0
  print '(a)', '>>>'
  print '(a)', '<<< X715'
  write(*, '(G5.2E3)') -7.412760870067831d-30
  print '(a)', '>>>'
  print '(a)', '<<< X716'
  write(*, '(1P,F11.9)') 0.0788745d0
  print '(a)', '>>>'
  print '(a)', '<<< X717'
  write(*, '(G10.1)') 312.3566d0
  print '(a)', '>>>'
  print '(a)', '<<< X718'
  write(*, '(-2P,F8.1)') 9999900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X719'
  write(*, '(F11.0)') 57503.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X720'
  write(*, '(G7.1)') -846.597d0
  print '(a)', '>>>'
  print '(a)', '<<< X721'
  write(*, '(G12.1)') -9.124540427883507d-122
  print '(a)', '>>>'
  print '(a)', '<<< X722'
  write(*, '(G13.3E1)') -6.2896351616927d-311
  print '(a)', '>>>'
  print '(a)', '<<< X723'
  write(*, '(ES11.4E3)') -0.00099999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X724'
  write(*, '(G8.1)') 99999000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X725'
  write(*, '(G12.1E1)') 7.87908116554062d+101
  print '(a)', '>>>'
  print '(a)', '<<< X726'
  write(*, '(E17.8)') 99999.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X727'
  write(*, '(G17.6)') 8.354410984068805d+170
  print '(a)', '>>>'
  print '(a)', '<<< X728'
  write(*, '(E18.9)') 544.775d0
  print '(a)', '>>>'
  print '(a)', '<<< X729'
  write(*, '(3P,F15.1)') 9999000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X730'
  write(*, '(-3P,E14.5)') 99999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X731'
  write(*, '(G8.5)') 419.954d0
  print '(a)', '>>>'
  print '(a)', '<<< X732'
  write(*, '(ES8.2E1)') 78583.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X733'
  write(*, '(I8.0)') -598
  print '(a)', '>>>'
  print '(a)', '<<< X734'
  write(*, '(G15.9E1)') 732.31552d0
  print '(a)', '>>>'
  print '(a)', '<<< X735'
  write(*, '(ES10.1E1)') -9999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X736'
  write(*, '(F12.5)') 665.6021d0
  print '(a)', '>>>'
  print '(a)', '<<< X737'
  write(*, '(0P,F10.7)') -4.9240919123516d-114
  print '(a)', '>>>'
  print '(a)', '<<< X738'
  write(*, '(0P,F16.6)') -61890.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X739'
  write(*, '(D20.9)') 0.0459885d0
  print '(a)', '>>>'
  print '(a)', '<<< X740'
  write(*, '(-2P,F17.7)') -270.98d0
  print '(a)', '>>>'
  print '(a)', '<<< X741'
  write(*, '(F15.5)') 6167.55d0
  print '(a)', '>>>'
  print '(a)', '<<< X742'
  write(*, '(E7.4E3)') -3.3194085817415515d-30
  print '(a)', '>>>'
  print '(a)', '<<< X743'
  write(*, '(G13.3E3)') 0.958725d0
  print '(a)', '>>>'
  print '(a)', '<<< X744'
  write(*, '(E8.4)') 0.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X745'
  write(*, '(D12.3)') -3.144883031534345d+25
  print '(a)', '>>>'
  print '(a)', '<<< X746'
  write(*, '(ES15.3)') 4643.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X747'
  write(*, '(10P,E19.9)') 9.999999990000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X748'
  write(*, '(0P,E17.5)') 2.68953429979645d-64
  print '(a)', '>>>'
  print '(a)', '<<< X749'
  write(*, '(F11.6)') -0.51255d0
  print '(a)', '>>>'
  print '(a)', '<<< X750'
  write(*, '(F5.0)') 9999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X751'
  write(*, '(4P,E13.5)') 99.99999000000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X752'
  write(*, '(F18.8)') 485.86d0
  print '(a)', '>>>'
  print '(a)', '<<< X753'
  write(*, '(E13.1)') 69466.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X754'
  write(*, '(1P,F16.2)') 147.605d0
  print '(a)', '>>>'
  print '(a)', '<<< X755'
  write(*, '(G9.3E3)') 99.9999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X756'
  write(*, '(F15.4)') 892.89d0
  print '(a)', '>>>'
  print '(a)', '<<< X757'
  write(*, '(ES14.2)') 510.005d0
  print '(a)', '>>>'
  print '(a)', '<<< X758'
  write(*, '(1P,F17.4)') -9.99999d-05
  print '(a)', '>>>'
  print '(a)', '<<< X759'
  write(*, '(F9.3)') 0.095365d0
  print '(a)', '>>>'
  print '(a)', '<<< X760'
  write(*, '(F18.7)') -811.7574d0
  print '(a)', '>>>'
  print '(a)', '<<< X761'
  write(*, '(I11.3)') 122
  print '(a)', '>>>'
  print '(a)', '<<< X762'
  write(*, '(I8)') -509009476
  print '(a)', '>>>'
  print '(a)', '<<< X763'
  write(*, '(I9)') -546499681
  print '(a)', '>>>'
  print '(a)', '<<< X764'
  write(*, '(1P,F18.7)') 2602107296.4132385d0
  print '(a)', '>>>'
  print '(a)', '<<< X765'
  write(*, '(G11.1E1)') -9957407.54387133d0
  print '(a)', '>>>'
  print '(a)', '<<< X766'
  write(*, '(ES9.1E1)') -2.0780535908366858d+110
  print '(a)', '>>>'
  print '(a)', '<<< X767'
  write(*, '(F18.7)') -144.61d0
  print '(a)', '>>>'
  print '(a)', '<<< X768'
  write(*, '(ES9.1)') 938.0744d0
  print '(a)', '>>>'
  print '(a)', '<<< X769'
  write(*, '(0P,F6.0)') -9.990000000000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X770'
  write(*, '(ES16.7)') 823.92d0
  print '(a)', '>>>'
  print '(a)', '<<< X771'
  write(*, '(I1)') 729
  print '(a)', '>>>'
  print '(a)', '<<< X772'
  write(*, '(F16.3)') 526.377349d0
  print '(a)', '>>>'
  print '(a)', '<<< X773'
  write(*, '(F5.3)') 2.0049750221890995d-190
  print '(a)', '>>>'
  print '(a)', '<<< X774'
  write(*, '(3P,E8.3)') 3.253055517506498d+285
  print '(a)', '>>>'
  print '(a)', '<<< X775'
  write(*, '(D11.2)') -545.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X776'
  write(*, '(-3P,F11.6)') -57.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X777'
  write(*, '(F4.1)') -924.446442d0
  print '(a)', '>>>'
  print '(a)', '<<< X778'
  write(*, '(G9.2E1)') 7006.55d0
  print '(a)', '>>>'
  print '(a)', '<<< X779'
  write(*, '(-2P,F5.1)') 341.42852d0
  print '(a)', '>>>'
  print '(a)', '<<< X780'
  write(*, '(0P,F7.1)') -6644.85d0
  print '(a)', '>>>'
  print '(a)', '<<< X781'
  write(*, '(G10.5E3)') 80.0755d0
  print '(a)', '>>>'
  print '(a)', '<<< X782'
  write(*, '(F10.6)') 860.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X783'
  write(*, '(F14.7)') -0.00999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X784'
  write(*, '(G5.1E3)') -272.4d0
  print '(a)', '>>>'
  print '(a)', '<<< X785'
  write(*, '(F16.9)') 9.999999990000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X786'
  write(*, '(F15.7)') -72.2925d0
  print '(a)', '>>>'
  print '(a)', '<<< X787'
  write(*, '(ES11.5E1)') -316.485d0
  print '(a)', '>>>'
  print '(a)', '<<< X788'
  write(*, '(D12.1)') -154.342921d0
  print '(a)', '>>>'
  print '(a)', '<<< X789'
  write(*, '(E19.7)') -776.34405d0
  print '(a)', '>>>'
  print '(a)', '<<< X790'
  write(*, '(F9.7)') -611.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X791'
  write(*, '(D19.7)') 92256.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X792'
  write(*, '(D14.2)') 368.42492d0
  print '(a)', '>>>'
  print '(a)', '<<< X793'
  write(*, '(I4.4)') -595
  print '(a)', '>>>'
  print '(a)', '<<< X794'
  write(*, '(D11.1)') 0.033125d0
  print '(a)', '>>>'
  print '(a)', '<<< X795'
  write(*, '(F11.6)') -64.7835d0
  print '(a)', '>>>'
  print '(a)', '<<< X796'
  write(*, '(D9.2)') 0.0989255d0
  print '(a)', '>>>'
  print '(a)', '<<< X797'
  write(*, '(E6.1E3)') 647.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X798'
  write(*, '(F11.4)') -133.1d0
  print '(a)', '>>>'
  print '(a)', '<<< X799'
  write(*, '(ES17.8)') -2.5806242973409435d-59
  print '(a)', '>>>'
  print '(a)', '<<< X800'
  write(*, '(ES7.1)') -3.949989016143118d+137
  print '(a)', '>>>'
  print '(a)', '<<< X801'
  write(*, '(F10.6)') -7.26655d0
  print '(a)', '>>>'
  print '(a)', '<<< X802'
  write(*, '(G17.7)') 44.332d0
  print '(a)', '>>>'
  print '(a)', '<<< X803'
  write(*, '(I7)') 281
  print '(a)', '>>>'
  print '(a)', '<<< X804'
  write(*, '(I10)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X805'
  write(*, '(F5.2)') -220.6537d0
  print '(a)', '>>>'
  print '(a)', '<<< X806'
  write(*, '(G13.9)') 7.024d0
  print '(a)', '>>>'
  print '(a)', '<<< X807'
  write(*, '(E14.3E1)') 3.60685d0
  print '(a)', '>>>'
  print '(a)', '<<< X808'
  write(*, '(I9.7)') 825
  print '(a)', '>>>'
  print '(a)', '<<< X809'
  write(*, '(0P,E16.9)') -990.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X810'
  write(*, '(ES16.4E3)') -154.39573d0
  print '(a)', '>>>'
  print '(a)', '<<< X811'
  write(*, '(ES21.9E1)') 99.99900000000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X812'
  write(*, '(F2.0)') 9900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X813'
  write(*, '(G9.6E3)') -24.385d0
  print '(a)', '>>>'
  print '(a)', '<<< X814'
  write(*, '(D14.8)') -693.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X815'
  write(*, '(F14.3)') 301.92d0
  print '(a)', '>>>'
  print '(a)', '<<< X816'
  write(*, '(2P,E12.3)') 2.302181782196009d+206
  print '(a)', '>>>'
  print '(a)', '<<< X817'
  write(*, '(G10.3)') 755.295d0
  print '(a)', '>>>'
  print '(a)', '<<< X818'
  write(*, '(F18.4)') -676.22348d0
  print '(a)', '>>>'
  print '(a)', '<<< X819'
  write(*, '(0P,F10.4)') -7.923450532225093d+110
  print '(a)', '>>>'
  print '(a)', '<<< X820'
  write(*, '(G12.4E3)') -2.41175d0
  print '(a)', '>>>'
  print '(a)', '<<< X821'
  write(*, '(ES9.1)') 353.31d0
  print '(a)', '>>>'
  print '(a)', '<<< X822'
  write(*, '(G8.1)') 788.59567d0
  print '(a)', '>>>'
  print '(a)', '<<< X823'
  write(*, '(E15.8)') -517.922139d0
  print '(a)', '>>>'
  print '(a)', '<<< X824'
  write(*, '(0P,E8.2)') 529.1d0
  print '(a)', '>>>'
  print '(a)', '<<< X825'
  write(*, '(0P,F22.8)') 171.064d0
  print '(a)', '>>>'
  print '(a)', '<<< X826'
  write(*, '(I3.2)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X827'
  write(*, '(E14.7)') -901.022809d0
  print '(a)', '>>>'
  print '(a)', '<<< X828'
  write(*, '(D12.6)') -9.805933261939679d-76
  print '(a)', '>>>'
  print '(a)', '<<< X829'
  write(*, '(G6.3E3)') 118.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X830'
  write(*, '(I8.2)') -536268422
  print '(a)', '>>>'
  print '(a)', '<<< X831'
  write(*, '(F10.6)') 361.203d0
  print '(a)', '>>>'
  print '(a)', '<<< X832'
  write(*, '(E10.4E1)') 9.9999d-05
  print '(a)', '>>>'
  print '(a)', '<<< X833'
  write(*, '(2P,F8.0)') 2905.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X834'
  write(*, '(ES8.4)') 9999.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X835'
  write(*, '(D14.3)') -416.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X836'
  write(*, '(G12.9)') 61857.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X837'
  write(*, '(G11.3E3)') 48510.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X838'
  write(*, '(F18.8)') -626.8d0
  print '(a)', '>>>'
  print '(a)', '<<< X839'
  write(*, '(I12)') -998170399
  print '(a)', '>>>'
  print '(a)', '<<< X840'
  write(*, '(F16.4)') 175.7738d0
  print '(a)', '>>>'
  print '(a)', '<<< X841'
  write(*, '(-1P,F8.6)') -9999999.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X842'
  write(*, '(0P,F15.1)') 9999999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X843'
  write(*, '(D6.1)') -13.5956d0
  print '(a)', '>>>'
  print '(a)', '<<< X844'
  write(*, '(F8.0)') 286.65526d0
  print '(a)', '>>>'
  print '(a)', '<<< X845'
  write(*, '(3P,E12.2)') 380.119d0
  print '(a)', '>>>'
  print '(a)', '<<< X846'
  write(*, '(D10.7)') -634.5303d0
  print '(a)', '>>>'
  print '(a)', '<<< X847'
  write(*, '(I3.1)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X848'
  write(*, '(D7.1)') -5.523691782170315d-56
  print '(a)', '>>>'
  print '(a)', '<<< X849'
  write(*, '(I7.1)') 300
  print '(a)', '>>>'
  print '(a)', '<<< X850'
  write(*, '(D14.5)') 99999999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X851'
  write(*, '(G16.8)') -461.043d0
  print '(a)', '>>>'
  print '(a)', '<<< X852'
  write(*, '(D14.8)') 36.6474d0
  print '(a)', '>>>'
  print '(a)', '<<< X853'
  write(*, '(-1P,E9.2)') 56.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X854'
  write(*, '(F22.9)') 46810.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X855'
  write(*, '(F15.9)') -990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X856'
  write(*, '(G11.7)') -6258247.579062286d0
  print '(a)', '>>>'
  print '(a)', '<<< X857'
  write(*, '(F12.2)') -7.295492453059374d+298
  print '(a)', '>>>'
  print '(a)', '<<< X858'
  write(*, '(ES5.1)') -1.4903160434089258d-267
  print '(a)', '>>>'
  print '(a)', '<<< X859'
  write(*, '(0P,F2.1)') -99999999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X860'
  write(*, '(G14.5)') 0.9999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X861'
  write(*, '(I5)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X862'
  write(*, '(E18.8E1)') 99.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X863'
  write(*, '(F17.7)') 0.610925d0
  print '(a)', '>>>'
  print '(a)', '<<< X864'
  write(*, '(ES8.3)') 515.019d0
  print '(a)', '>>>'
  print '(a)', '<<< X865'
  write(*, '(G9.5)') 9.999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X866'
  write(*, '(G10.1E1)') 450.67143d0
  print '(a)', '>>>'
  print '(a)', '<<< X867'
  write(*, '(G11.8E3)') 0.978135d0
  print '(a)', '>>>'
  print '(a)', '<<< X868'
  write(*, '(I4)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X869'
  write(*, '(ES8.1E1)') -59020.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X870'
  write(*, '(I10.10)') 303896575
  print '(a)', '>>>'
  print '(a)', '<<< X871'
  write(*, '(G12.7E3)') 559.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X872'
  write(*, '(0P,E7.2)') -4.617437536337454d+73
  print '(a)', '>>>'
  print '(a)', '<<< X873'
  write(*, '(G10.5)') 9.85326749302362d-201
  print '(a)', '>>>'
  print '(a)', '<<< X874'
  write(*, '(ES13.1)') -2.983740885182056d+285
  print '(a)', '>>>'
  print '(a)', '<<< X875'
  write(*, '(G15.3)') -312.33442d0
  print '(a)', '>>>'
  print '(a)', '<<< X876'
  write(*, '(-1P,F4.1)') -926.36d0
  print '(a)', '>>>'
  print '(a)', '<<< X877'
  write(*, '(F16.8)') 0.8981171034358713d0
  print '(a)', '>>>'
  print '(a)', '<<< X878'
  write(*, '(I10)') 381789691
  print '(a)', '>>>'
  print '(a)', '<<< X879'
  write(*, '(F6.5)') 2.71815d0
  print '(a)', '>>>'
  print '(a)', '<<< X880'
  write(*, '(ES14.8E3)') -0.0099999d0
  print '(a)', '>>>'
  print '(a)', '<<< X881'
  write(*, '(F12.5)') -212.4d0
  print '(a)', '>>>'
  print '(a)', '<<< X882'
  write(*, '(D9.1)') -9.383337376829008d-280
  print '(a)', '>>>'
  print '(a)', '<<< X883'
  write(*, '(I2.2)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X884'
  write(*, '(G10.3E3)') 9.99999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X885'
  write(*, '(-3P,F19.6)') -883.5534d0
  print '(a)', '>>>'
  print '(a)', '<<< X886'
  write(*, '(F17.3)') 2773.75d0
  print '(a)', '>>>'
  print '(a)', '<<< X887'
  write(*, '(I7.6)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X888'
  write(*, '(F10.8)') 930.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X889'
  write(*, '(D19.9)') 16.5445d0
  print '(a)', '>>>'
  print '(a)', '<<< X890'
  write(*, '(1P,F16.2)') 1.0907471979698302d-125
  print '(a)', '>>>'
  print '(a)', '<<< X891'
  write(*, '(E19.9E1)') 9999.99999d0
  print '(a)', '>>>'
  print '(a)', '<<< X892'
  write(*, '(7P,E15.9)') -0.0266495d0
  print '(a)', '>>>'
  print '(a)', '<<< X893'
  write(*, '(F14.7)') 0.99999d0
  print '(a)', '>>>'
  print '(a)', '<<< X894'
  write(*, '(G14.9E3)') -8.244882606725315d-254
  print '(a)', '>>>'
  print '(a)', '<<< X895'
  write(*, '(-2P,E13.6)') 365.394853d0
  print '(a)', '>>>'
  print '(a)', '<<< X896'
  write(*, '(-2P,F11.3)') -0.0270305d0
  print '(a)', '>>>'
  print '(a)', '<<< X897'
  write(*, '(E18.9E3)') -189.355d0
  print '(a)', '>>>'
  print '(a)', '<<< X898'
  write(*, '(E17.8E3)') 9999900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X899'
  write(*, '(ES12.5E3)') -4.771769075875764d-07
  print '(a)', '>>>'
  print '(a)', '<<< X900'
  write(*, '(D18.7)') -6.955070033605959d+187
  print '(a)', '>>>'
  print '(a)', '<<< X901'
  write(*, '(F20.9)') 7.165626156037135d-43
  print '(a)', '>>>'
  print '(a)', '<<< X902'
  write(*, '(F19.7)') 535.008d0
  print '(a)', '>>>'
  print '(a)', '<<< X903'
  write(*, '(F21.8)') 999.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X904'
  write(*, '(E16.9E3)') 45295.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X905'
  write(*, '(G5.1)') -685.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X906'
  write(*, '(E13.9)') 2.1272273323170585d+158
  print '(a)', '>>>'
  print '(a)', '<<< X907'
  write(*, '(ES9.5E1)') -1.8972390978949827d-53
  print '(a)', '>>>'
  print '(a)', '<<< X908'
  write(*, '(E21.9)') -356.361d0
  print '(a)', '>>>'
  print '(a)', '<<< X909'
  write(*, '(4P,E17.7)') -99999.99990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X910'
  write(*, '(G16.7)') -99000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X911'
  write(*, '(-1P,F18.4)') -835.9647d0
  print '(a)', '>>>'
  print '(a)', '<<< X912'
  write(*, '(F16.3)') -4596.85d0
  print '(a)', '>>>'
  print '(a)', '<<< X913'
  write(*, '(ES18.7)') 2.9992308902982744d+273
  print '(a)', '>>>'
  print '(a)', '<<< X914'
  write(*, '(-3P,F14.1)') 999.9999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X915'
  write(*, '(I2)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X916'
  write(*, '(-3P,F15.9)') 4.30575d0
  print '(a)', '>>>'
  print '(a)', '<<< X917'
  write(*, '(E12.3)') 999900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X918'
  write(*, '(E14.2)') 52353.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X919'
  write(*, '(F5.3)') 990000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X920'
  write(*, '(-2P,E15.8)') 9999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X921'
  write(*, '(E11.2E1)') 3198.85d0
  print '(a)', '>>>'
  print '(a)', '<<< X922'
  write(*, '(D11.2)') -3.667739337572733d+34
  print '(a)', '>>>'
  print '(a)', '<<< X923'
  write(*, '(ES12.1)') 162.83858d0
  print '(a)', '>>>'
  print '(a)', '<<< X924'
  write(*, '(ES15.6E1)') 82.8515d0
  print '(a)', '>>>'
  print '(a)', '<<< X925'
  write(*, '(I1)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X926'
  write(*, '(G18.6)') 917.6389d0
  print '(a)', '>>>'
  print '(a)', '<<< X927'
  write(*, '(F18.7)') -3.857802630685163d-281
  print '(a)', '>>>'
  print '(a)', '<<< X928'
  write(*, '(I2.0)') 233487032
  print '(a)', '>>>'
  print '(a)', '<<< X929'
  write(*, '(0P,E12.2)') -9.484240823316491d-270
  print '(a)', '>>>'
  print '(a)', '<<< X930'
  write(*, '(I6.1)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X931'
  write(*, '(G12.1)') 419.84d0
  print '(a)', '>>>'
  print '(a)', '<<< X932'
  write(*, '(F21.7)') 20.1165d0
  print '(a)', '>>>'
  print '(a)', '<<< X933'
  write(*, '(D16.8)') 0.0945345d0
  print '(a)', '>>>'
  print '(a)', '<<< X934'
  write(*, '(F16.9)') -999999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X935'
  write(*, '(-2P,F6.0)') -95.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X936'
  write(*, '(F14.1)') 6.615386853927551d-214
  print '(a)', '>>>'
  print '(a)', '<<< X937'
  write(*, '(F9.3)') -6.431584755846842d+107
  print '(a)', '>>>'
  print '(a)', '<<< X938'
  write(*, '(D13.5)') 999900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X939'
  write(*, '(F9.2)') 51517.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X940'
  write(*, '(G19.7E1)') -39743.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X941'
  write(*, '(F14.7)') -49.32716d0
  print '(a)', '>>>'
  print '(a)', '<<< X942'
  write(*, '(-1P,F9.5)') 2.650061309279925d-214
  print '(a)', '>>>'
  print '(a)', '<<< X943'
  write(*, '(G12.5E3)') -642.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X944'
  write(*, '(ES17.7)') 2.7495d0
  print '(a)', '>>>'
  print '(a)', '<<< X945'
  write(*, '(E11.4)') -0.0623405d0
  print '(a)', '>>>'
  print '(a)', '<<< X946'
  write(*, '(F11.6)') -83.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X947'
  write(*, '(0P,F11.2)') 1.522118768406755d+84
  print '(a)', '>>>'
  print '(a)', '<<< X948'
  write(*, '(D14.4)') 135.517434d0
  print '(a)', '>>>'
  print '(a)', '<<< X949'
  write(*, '(I4.3)') -734
  print '(a)', '>>>'
  print '(a)', '<<< X950'
  write(*, '(ES14.6)') -443.898d0
  print '(a)', '>>>'
  print '(a)', '<<< X951'
  write(*, '(G12.4E1)') 9902.35d0
  print '(a)', '>>>'
  print '(a)', '<<< X952'
  write(*, '(1P,E14.7)') 4.700068348372268d-149
  print '(a)', '>>>'
  print '(a)', '<<< X953'
  write(*, '(F13.5)') 2500.05d0
  print '(a)', '>>>'
  print '(a)', '<<< X954'
  write(*, '(E11.6)') -65.8465d0
  print '(a)', '>>>'
  print '(a)', '<<< X955'
  write(*, '(G20.9E1)') 0.0926845d0
  print '(a)', '>>>'
  print '(a)', '<<< X956'
  write(*, '(-1P,F12.5)') 515.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X957'
  write(*, '(ES19.8E3)') 0.00099999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X958'
  write(*, '(-2P,F10.0)') -481.0616d0
  print '(a)', '>>>'
  print '(a)', '<<< X959'
  write(*, '(G9.6E3)') 0.074155d0
  print '(a)', '>>>'
  print '(a)', '<<< X960'
  write(*, '(I7.0)') 697
  print '(a)', '>>>'
  print '(a)', '<<< X961'
  write(*, '(G8.3E3)') -6.441959212480371d+114
  print '(a)', '>>>'
  print '(a)', '<<< X962'
  write(*, '(F13.3)') 317.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X963'
  write(*, '(3P,F8.3)') -0.490995d0
  print '(a)', '>>>'
  print '(a)', '<<< X964'
  write(*, '(G9.5)') 80543.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X965'
  write(*, '(I2)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X966'
  write(*, '(F15.3)') 854.8859d0
  print '(a)', '>>>'
  print '(a)', '<<< X967'
  write(*, '(F7.3)') -703.6d0
  print '(a)', '>>>'
  print '(a)', '<<< X968'
  write(*, '(I1)') -125
  print '(a)', '>>>'
  print '(a)', '<<< X969'
  write(*, '(D16.6)') 6.792540181208766d-33
  print '(a)', '>>>'
  print '(a)', '<<< X970'
  write(*, '(D12.3)') -778.43706d0
  print '(a)', '>>>'
  print '(a)', '<<< X971'
  write(*, '(G10.1E3)') 4.47762226472169d+247
  print '(a)', '>>>'
  print '(a)', '<<< X972'
  write(*, '(D13.5)') 1.53795d0
  print '(a)', '>>>'
  print '(a)', '<<< X973'
  write(*, '(F9.4)') -338.41452d0
  print '(a)', '>>>'
  print '(a)', '<<< X974'
  write(*, '(E8.5)') 9999999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X975'
  write(*, '(E12.7E1)') -8.050733868016982d-118
  print '(a)', '>>>'
  print '(a)', '<<< X976'
  write(*, '(D12.4)') -936.625345d0
  print '(a)', '>>>'
  print '(a)', '<<< X977'
  write(*, '(F18.4)') 0.0309665d0
  print '(a)', '>>>'
  print '(a)', '<<< X978'
  write(*, '(ES7.2E1)') 0.015825d0
  print '(a)', '>>>'
  print '(a)', '<<< X979'
  write(*, '(F5.3)') 1.7672708393323512d+105
  print '(a)', '>>>'
  print '(a)', '<<< X980'
  write(*, '(D20.8)') 9999.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X981'
  write(*, '(F9.7)') -242.72025d0
  print '(a)', '>>>'
  print '(a)', '<<< X982'
  write(*, '(G13.6E3)') 4.254869950036492d+201
  print '(a)', '>>>'
  print '(a)', '<<< X983'
  write(*, '(ES12.1E1)') -8.681267676237688d+242
  print '(a)', '>>>'
  print '(a)', '<<< X984'
  write(*, '(E11.5E1)') 161.95d0
  print '(a)', '>>>'
  print '(a)', '<<< X985'
  write(*, '(F2.1)') 52.6643d0
  print '(a)', '>>>'
  print '(a)', '<<< X986'
  write(*, '(ES10.6E1)') -717.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X987'
  write(*, '(G17.6)') -729.44246d0
  print '(a)', '>>>'
  print '(a)', '<<< X988'
  write(*, '(ES17.8E1)') -328.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X989'
  write(*, '(G8.5E3)') 129.245d0
  print '(a)', '>>>'
  print '(a)', '<<< X990'
  write(*, '(D11.3)') 99999000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X991'
  write(*, '(G18.9)') -516.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X992'
  write(*, '(2P,E14.9)') 62.7385d0
  print '(a)', '>>>'
  print '(a)', '<<< X993'
  write(*, '(-2P,F7.3)') 5.128452543855795d+278
  print '(a)', '>>>'
  print '(a)', '<<< X994'
  write(*, '(F5.3)') -58997.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X995'
  write(*, '(-1P,E10.2)') 110.305d0
  print '(a)', '>>>'
  print '(a)', '<<< X996'
  write(*, '(ES17.9)') 271.994d0
  print '(a)', '>>>'
  print '(a)', '<<< X997'
  write(*, '(F12.0)') 999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X998'
  write(*, '(G19.8)') -999.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X999'
  write(*, '(ES10.1E1)') -182.8655d0
  print '(a)', '>>>'
  print '(a)', '<<< X1000'
  write(*, '(-4P,E13.6)') 629.78d0
  print '(a)', '>>>'
  print '(a)', '<<< X1001'
  write(*, '(1P,E18.7)') -904.64d0
  print '(a)', '>>>'
  print '(a)', '<<< X1002'
  write(*, '(D14.3)') 0.099999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1003'
  write(*, '(G17.5E1)') 99.2695d0
  print '(a)', '>>>'
  print '(a)', '<<< X1004'
  write(*, '(F9.6)') -999.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X1005'
  write(*, '(F8.2)') 9.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X1006'
  write(*, '(-1P,F11.7)') 294.1d0
  print '(a)', '>>>'
  print '(a)', '<<< X1007'
  write(*, '(2P,F16.2)') 421.547d0
  print '(a)', '>>>'
  print '(a)', '<<< X1008'
  write(*, '(ES14.2E1)') 0.0605665d0
  print '(a)', '>>>'
  print '(a)', '<<< X1009'
  write(*, '(F17.8)') -0.0099d0
  print '(a)', '>>>'
  print '(a)', '<<< X1010'
  write(*, '(G13.1E1)') -1.6480192725460928d+117
  print '(a)', '>>>'
  print '(a)', '<<< X1011'
  write(*, '(G17.5E1)') -795.497083d0
  print '(a)', '>>>'
  print '(a)', '<<< X1012'
  write(*, '(G17.5)') -649.14d0
  print '(a)', '>>>'
  print '(a)', '<<< X1013'
  write(*, '(G17.7)') -14397.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1014'
  write(*, '(D10.6)') -801.842d0
  print '(a)', '>>>'
  print '(a)', '<<< X1015'
  write(*, '(G7.4E3)') 9.999000000000001d-05
  print '(a)', '>>>'
  print '(a)', '<<< X1016'
  write(*, '(-3P,F18.6)') -871.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1017'
  write(*, '(ES9.1E1)') 48747.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1018'
  write(*, '(G17.6)') -499.37756d0
  print '(a)', '>>>'
  print '(a)', '<<< X1019'
  write(*, '(D6.2)') -526.08d0
  print '(a)', '>>>'
  print '(a)', '<<< X1020'
  write(*, '(G12.1E3)') 0.046605d0
  print '(a)', '>>>'
  print '(a)', '<<< X1021'
  write(*, '(D18.6)') 1031.85d0
  print '(a)', '>>>'
  print '(a)', '<<< X1022'
  write(*, '(2P,E7.2)') -58298.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1023'
  write(*, '(F13.3)') 1.5346256205441611d-282
  print '(a)', '>>>'
  print '(a)', '<<< X1024'
  write(*, '(I3.1)') 831522838
  print '(a)', '>>>'
  print '(a)', '<<< X1025'
  write(*, '(-3P,F15.5)') 9999.999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1026'
  write(*, '(1P,F9.4)') -98.9262d0
  print '(a)', '>>>'
  print '(a)', '<<< X1027'
  write(*, '(F21.9)') 0.0805995d0
  print '(a)', '>>>'
  print '(a)', '<<< X1028'
  write(*, '(ES11.7)') -338.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1029'
  write(*, '(D12.9)') 946.8979d0
  print '(a)', '>>>'
  print '(a)', '<<< X1030'
  write(*, '(I10.6)') -49
  print '(a)', '>>>'
  print '(a)', '<<< X1031'
  write(*, '(D19.9)') -53.693096d0
  print '(a)', '>>>'
  print '(a)', '<<< X1032'
  write(*, '(G7.1E1)') -9999999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X1033'
  write(*, '(G12.1)') -215.546d0
  print '(a)', '>>>'
  print '(a)', '<<< X1034'
  write(*, '(F6.4)') -3.73337764834373d-179
  print '(a)', '>>>'
  print '(a)', '<<< X1035'
  write(*, '(G15.3E3)') -220.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1036'
  write(*, '(I8)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1037'
  write(*, '(G11.1)') 0.99999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1038'
  write(*, '(D13.6)') -403.32d0
  print '(a)', '>>>'
  print '(a)', '<<< X1039'
  write(*, '(F17.8)') 203.4641d0
  print '(a)', '>>>'
  print '(a)', '<<< X1040'
  write(*, '(F9.6)') -5.931624815211034d+94
  print '(a)', '>>>'
  print '(a)', '<<< X1041'
  write(*, '(G21.9E3)') 19.448d0
  print '(a)', '>>>'
  print '(a)', '<<< X1042'
  write(*, '(I3)') 568
  print '(a)', '>>>'
  print '(a)', '<<< X1043'
  write(*, '(F7.2)') -0.0066775d0
  print '(a)', '>>>'
  print '(a)', '<<< X1044'
  write(*, '(I3)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1045'
  write(*, '(5P,E11.4)') -6.954046314668494d-272
  print '(a)', '>>>'
  print '(a)', '<<< X1046'
  write(*, '(F13.4)') 948.235d0
  print '(a)', '>>>'
  print '(a)', '<<< X1047'
  write(*, '(G15.5E1)') 432.345d0
  print '(a)', '>>>'
  print '(a)', '<<< X1048'
  write(*, '(-2P,F13.5)') 99.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1049'
  write(*, '(G12.1)') 829.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1050'
  write(*, '(F15.5)') -30.0645d0
  print '(a)', '>>>'
  print '(a)', '<<< X1051'
  write(*, '(G13.1)') 6.3938698336260735d-252
  print '(a)', '>>>'
  print '(a)', '<<< X1052'
  write(*, '(0P,E7.2)') -151.704d0
  print '(a)', '>>>'
  print '(a)', '<<< X1053'
  write(*, '(E12.5E3)') 835.1d0
  print '(a)', '>>>'
  print '(a)', '<<< X1054'
  write(*, '(G6.1)') -717.911005d0
  print '(a)', '>>>'
  print '(a)', '<<< X1055'
  write(*, '(D11.2)') -778.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X1056'
  write(*, '(-3P,F13.3)') -427.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1057'
  write(*, '(-1P,F9.0)') -2.7183324010897296d+105
  print '(a)', '>>>'
  print '(a)', '<<< X1058'
  write(*, '(G11.3E1)') -0.099d0
  print '(a)', '>>>'
  print '(a)', '<<< X1059'
  write(*, '(3P,E13.2)') 64.2585d0
  print '(a)', '>>>'
  print '(a)', '<<< X1060'
  write(*, '(E16.4)') 652.83d0
  print '(a)', '>>>'
  print '(a)', '<<< X1061'
  write(*, '(G12.2)') 884.647558d0
  print '(a)', '>>>'
  print '(a)', '<<< X1062'
  write(*, '(F12.8)') -9259.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1063'
  write(*, '(-2P,F12.7)') 275.4d0
  print '(a)', '>>>'
  print '(a)', '<<< X1064'
  write(*, '(ES16.4E1)') 602.55075d0
  print '(a)', '>>>'
  print '(a)', '<<< X1065'
  write(*, '(G18.7E1)') -503.6d0
  print '(a)', '>>>'
  print '(a)', '<<< X1066'
  write(*, '(G10.2)') 33.8465d0
  print '(a)', '>>>'
  print '(a)', '<<< X1067'
  write(*, '(I10)') -318827844
  print '(a)', '>>>'
  print '(a)', '<<< X1068'
  write(*, '(G13.3)') -0.999999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1069'
  write(*, '(F19.6)') 0.99999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1070'
  write(*, '(D9.1)') 5.807694907990528d-167
  print '(a)', '>>>'
  print '(a)', '<<< X1071'
  write(*, '(D10.1)') -3.349405598162079d-302
  print '(a)', '>>>'
  print '(a)', '<<< X1072'
  write(*, '(F11.3)') 1.8430703481565835d+258
  print '(a)', '>>>'
  print '(a)', '<<< X1073'
  write(*, '(E4.1E1)') 99000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1074'
  write(*, '(E13.2E3)') 99999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1075'
  write(*, '(G17.8)') 454.934178d0
  print '(a)', '>>>'
  print '(a)', '<<< X1076'
  write(*, '(3P,F4.0)') -3.912733d0
  print '(a)', '>>>'
  print '(a)', '<<< X1077'
  write(*, '(-1P,E9.2)') -7.202628376108448d-113
  print '(a)', '>>>'
  print '(a)', '<<< X1078'
  write(*, '(ES12.8E1)') 0.09999999000000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X1079'
  write(*, '(G15.5E3)') 161.1985d0
  print '(a)', '>>>'
  print '(a)', '<<< X1080'
  write(*, '(F18.4)') 80528.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1081'
  write(*, '(-3P,F5.0)') -176.79d0
  print '(a)', '>>>'
  print '(a)', '<<< X1082'
  write(*, '(E10.2E3)') 254.4d0
  print '(a)', '>>>'
  print '(a)', '<<< X1083'
  write(*, '(ES12.3E1)') 32624.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1084'
  write(*, '(G9.1)') -40.1305d0
  print '(a)', '>>>'
  print '(a)', '<<< X1085'
  write(*, '(F17.6)') -99999.99990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X1086'
  write(*, '(0P,F16.9)') 180.765d0
  print '(a)', '>>>'
  print '(a)', '<<< X1087'
  write(*, '(1P,E13.4)') 9.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1088'
  write(*, '(E17.8E1)') 232.955d0
  print '(a)', '>>>'
  print '(a)', '<<< X1089'
  write(*, '(G20.9E1)') 825.92389d0
  print '(a)', '>>>'
  print '(a)', '<<< X1090'
  write(*, '(3P,F9.6)') 999.999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1091'
  write(*, '(0P,F5.2)') 4.050230951737646d+181
  print '(a)', '>>>'
  print '(a)', '<<< X1092'
  write(*, '(E20.8)') -324.998d0
  print '(a)', '>>>'
  print '(a)', '<<< X1093'
  write(*, '(ES9.1)') -1.5808991642258242d+284
  print '(a)', '>>>'
  print '(a)', '<<< X1094'
  write(*, '(G7.4)') -684.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X1095'
  write(*, '(G12.9E1)') -8.98015d0
  print '(a)', '>>>'
  print '(a)', '<<< X1096'
  write(*, '(ES14.9E3)') -942.1d0
  print '(a)', '>>>'
  print '(a)', '<<< X1097'
  write(*, '(G9.2E1)') 7.1340486789685875d-248
  print '(a)', '>>>'
  print '(a)', '<<< X1098'
  write(*, '(D8.1)') 7.692356063462922d-296
  print '(a)', '>>>'
  print '(a)', '<<< X1099'
  write(*, '(-2P,F14.1)') -264.16d0
  print '(a)', '>>>'
  print '(a)', '<<< X1100'
  write(*, '(F5.2)') -8.135507699231747d-101
  print '(a)', '>>>'
  print '(a)', '<<< X1101'
  write(*, '(ES18.7)') 702.64d0
  print '(a)', '>>>'
  print '(a)', '<<< X1102'
  write(*, '(ES6.2E3)') -253.972311d0
  print '(a)', '>>>'
  print '(a)', '<<< X1103'
  write(*, '(E5.2E3)') 5.084949322361443d-237
  print '(a)', '>>>'
  print '(a)', '<<< X1104'
  write(*, '(G7.1E1)') 8.847849687265466d+77
  print '(a)', '>>>'
  print '(a)', '<<< X1105'
  write(*, '(D16.4)') -614.295d0
  print '(a)', '>>>'
  print '(a)', '<<< X1106'
  write(*, '(F3.2)') 878.77d0
  print '(a)', '>>>'
  print '(a)', '<<< X1107'
  write(*, '(ES12.8E1)') 796.76d0
  print '(a)', '>>>'
  print '(a)', '<<< X1108'
  write(*, '(I3.0)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1109'
  write(*, '(F22.9)') -186.062286d0
  print '(a)', '>>>'
  print '(a)', '<<< X1110'
  write(*, '(ES11.7)') 945.2504d0
  print '(a)', '>>>'
  print '(a)', '<<< X1111'
  write(*, '(-1P,F8.2)') 990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1112'
  write(*, '(0P,E7.2)') 999.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X1113'
  write(*, '(G11.6E1)') -653.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X1114'
  write(*, '(F22.9)') -9.385138175527632d+22
  print '(a)', '>>>'
  print '(a)', '<<< X1115'
  write(*, '(D11.8)') -16778.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1116'
  write(*, '(F8.3)') 153.36d0
  print '(a)', '>>>'
  print '(a)', '<<< X1117'
  write(*, '(-2P,F20.7)') -81.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1118'
  write(*, '(3P,E7.2)') 984.884d0
  print '(a)', '>>>'
  print '(a)', '<<< X1119'
  write(*, '(G18.8E3)') 2.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1120'
  write(*, '(D4.1)') 0.0699585d0
  print '(a)', '>>>'
  print '(a)', '<<< X1121'
  write(*, '(F21.9)') 8.344233959462887d+144
  print '(a)', '>>>'
  print '(a)', '<<< X1122'
  write(*, '(I9)') 485
  print '(a)', '>>>'
  print '(a)', '<<< X1123'
  write(*, '(4P,E13.7)') 0.206985d0
  print '(a)', '>>>'
  print '(a)', '<<< X1124'
  write(*, '(ES6.2)') -6.2108162220838906d+268
  print '(a)', '>>>'
  print '(a)', '<<< X1125'
  write(*, '(F9.7)') 7.023100452841031d+134
  print '(a)', '>>>'
  print '(a)', '<<< X1126'
  write(*, '(ES12.1E3)') 99.0655d0
  print '(a)', '>>>'
  print '(a)', '<<< X1127'
  write(*, '(F20.9)') -172.49d0
  print '(a)', '>>>'
  print '(a)', '<<< X1128'
  write(*, '(G14.7)') 993.45d0
  print '(a)', '>>>'
  print '(a)', '<<< X1129'
  write(*, '(ES6.3E1)') -615.074175d0
  print '(a)', '>>>'
  print '(a)', '<<< X1130'
  write(*, '(2P,E12.2)') -9.99999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1131'
  write(*, '(-3P,F19.7)') -1.0988653932759407d+229
  print '(a)', '>>>'
  print '(a)', '<<< X1132'
  write(*, '(F7.3)') 3062.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1133'
  write(*, '(3P,E11.2)') 9.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1134'
  write(*, '(ES12.1E3)') 7.716d-320
  print '(a)', '>>>'
  print '(a)', '<<< X1135'
  write(*, '(0P,E17.7)') -2.254943549268451d-301
  print '(a)', '>>>'
  print '(a)', '<<< X1136'
  write(*, '(E13.2)') 0.944395d0
  print '(a)', '>>>'
  print '(a)', '<<< X1137'
  write(*, '(E6.2)') 9999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1138'
  write(*, '(F15.4)') -6.142209663049005d-20
  print '(a)', '>>>'
  print '(a)', '<<< X1139'
  write(*, '(I5)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1140'
  write(*, '(ES11.2E3)') 5114.35d0
  print '(a)', '>>>'
  print '(a)', '<<< X1141'
  write(*, '(G9.1E3)') -310.8275d0
  print '(a)', '>>>'
  print '(a)', '<<< X1142'
  write(*, '(I5.0)') 276
  print '(a)', '>>>'
  print '(a)', '<<< X1143'
  write(*, '(G17.7)') -674.1385d0
  print '(a)', '>>>'
  print '(a)', '<<< X1144'
  write(*, '(D10.2)') 9.799622386968363d-59
  print '(a)', '>>>'
  print '(a)', '<<< X1145'
  write(*, '(F15.2)') 9.9d-06
  print '(a)', '>>>'
  print '(a)', '<<< X1146'
  write(*, '(I7.3)') 12328910
  print '(a)', '>>>'
  print '(a)', '<<< X1147'
  write(*, '(G11.6E1)') 0.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X1148'
  write(*, '(4P,E13.3)') 0.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1149'
  write(*, '(G17.9E1)') -841.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1150'
  write(*, '(ES10.1)') 9.999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1151'
  write(*, '(F12.0)') -7908.95d0
  print '(a)', '>>>'
  print '(a)', '<<< X1152'
  write(*, '(G15.9)') 3.4784821113252247d-105
  print '(a)', '>>>'
  print '(a)', '<<< X1153'
  write(*, '(F9.3)') -504.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X1154'
  write(*, '(-1P,F9.2)') 3.758512707327506d-206
  print '(a)', '>>>'
  print '(a)', '<<< X1155'
  write(*, '(G14.6)') -99.99900000000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X1156'
  write(*, '(0P,F20.8)') 891.06279d0
  print '(a)', '>>>'
  print '(a)', '<<< X1157'
  write(*, '(E9.3)') -858.2d0
  print '(a)', '>>>'
  print '(a)', '<<< X1158'
  write(*, '(E7.3E3)') -9.990000000000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X1159'
  write(*, '(F10.9)') -5.87445d0
  print '(a)', '>>>'
  print '(a)', '<<< X1160'
  write(*, '(G12.3E3)') -909.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1161'
  write(*, '(G10.7)') 0.714615d0
  print '(a)', '>>>'
  print '(a)', '<<< X1162'
  write(*, '(2P,F16.3)') -187.14295d0
  print '(a)', '>>>'
  print '(a)', '<<< X1163'
  write(*, '(D7.4)') 9.999999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1164'
  write(*, '(F7.1)') -237.78763d0
  print '(a)', '>>>'
  print '(a)', '<<< X1165'
  write(*, '(I2)') 363
  print '(a)', '>>>'
  print '(a)', '<<< X1166'
  write(*, '(G14.5E3)') 9.00355d0
  print '(a)', '>>>'
  print '(a)', '<<< X1167'
  write(*, '(G11.7)') 9.478445445163437d+196
  print '(a)', '>>>'
  print '(a)', '<<< X1168'
  write(*, '(G7.3E3)') 282.475d0
  print '(a)', '>>>'
  print '(a)', '<<< X1169'
  write(*, '(D13.9)') 135.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1170'
  write(*, '(D11.1)') -253.6d0
  print '(a)', '>>>'
  print '(a)', '<<< X1171'
  write(*, '(G15.4E3)') 377.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1172'
  write(*, '(F11.8)') -9.999000000000001d-05
  print '(a)', '>>>'
  print '(a)', '<<< X1173'
  write(*, '(G5.1)') 99.99999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1174'
  write(*, '(D12.9)') -541.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X1175'
  write(*, '(D10.7)') -2.495607152633994d-158
  print '(a)', '>>>'
  print '(a)', '<<< X1176'
  write(*, '(F10.1)') 127.02097d0
  print '(a)', '>>>'
  print '(a)', '<<< X1177'
  write(*, '(D20.9)') -679.81691d0
  print '(a)', '>>>'
  print '(a)', '<<< X1178'
  write(*, '(F17.3)') 379.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1179'
  write(*, '(F18.9)') 84368.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1180'
  write(*, '(I3)') -195
  print '(a)', '>>>'
  print '(a)', '<<< X1181'
  write(*, '(F11.4)') 999990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1182'
  write(*, '(G14.3)') 99900000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1183'
  write(*, '(G5.1E1)') 107.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1184'
  write(*, '(F10.4)') -1.66935d0
  print '(a)', '>>>'
  print '(a)', '<<< X1185'
  write(*, '(4P,E13.4)') 3.05415d0
  print '(a)', '>>>'
  print '(a)', '<<< X1186'
  write(*, '(D10.2)') 0.0009999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1187'
  write(*, '(D5.1)') 531.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1188'
  write(*, '(I6)') 300
  print '(a)', '>>>'
  print '(a)', '<<< X1189'
  write(*, '(D11.2)') 2.092519053763533d+17
  print '(a)', '>>>'
  print '(a)', '<<< X1190'
  write(*, '(0P,E8.2)') 0.0326755d0
  print '(a)', '>>>'
  print '(a)', '<<< X1191'
  write(*, '(1P,E12.2)') 9999999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1192'
  write(*, '(ES14.7)') 0.286375d0
  print '(a)', '>>>'
  print '(a)', '<<< X1193'
  write(*, '(E8.1E1)') -91.1945d0
  print '(a)', '>>>'
  print '(a)', '<<< X1194'
  write(*, '(ES16.5E3)') -99.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1195'
  write(*, '(-3P,F14.4)') 1.0018624157040734d-188
  print '(a)', '>>>'
  print '(a)', '<<< X1196'
  write(*, '(I10.0)') -583
  print '(a)', '>>>'
  print '(a)', '<<< X1197'
  write(*, '(0P,E9.3)') 20.3185d0
  print '(a)', '>>>'
  print '(a)', '<<< X1198'
  write(*, '(-3P,F7.6)') 0.099999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1199'
  write(*, '(ES7.3E1)') -253.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1200'
  write(*, '(I3)') -25
  print '(a)', '>>>'
  print '(a)', '<<< X1201'
  write(*, '(G15.3E1)') 0.0181065d0
  print '(a)', '>>>'
  print '(a)', '<<< X1202'
  write(*, '(E9.2E1)') 8.636743857160539d+248
  print '(a)', '>>>'
  print '(a)', '<<< X1203'
  write(*, '(0P,F8.2)') -494.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1204'
  write(*, '(ES8.4E1)') -12.76973d0
  print '(a)', '>>>'
  print '(a)', '<<< X1205'
  write(*, '(-3P,F11.3)') 9.999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1206'
  write(*, '(E13.6E3)') 9.514452733275431d+303
  print '(a)', '>>>'
  print '(a)', '<<< X1207'
  write(*, '(ES17.9)') 99.99999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1208'
  write(*, '(G9.6)') -1.5684240800213623d-198
  print '(a)', '>>>'
  print '(a)', '<<< X1209'
  write(*, '(ES10.4E3)') 0.00999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1210'
  write(*, '(G7.1)') -698.63d0
  print '(a)', '>>>'
  print '(a)', '<<< X1211'
  write(*, '(E20.8)') -1.2042727316679836d+34
  print '(a)', '>>>'
  print '(a)', '<<< X1212'
  write(*, '(F17.7)') -24.515d0
  print '(a)', '>>>'
  print '(a)', '<<< X1213'
  write(*, '(G9.5E1)') -6.26055d0
  print '(a)', '>>>'
  print '(a)', '<<< X1214'
  write(*, '(3P,E7.2)') 7.359359715510935d-286
  print '(a)', '>>>'
  print '(a)', '<<< X1215'
  write(*, '(F20.7)') 2.305693723035167d-59
  print '(a)', '>>>'
  print '(a)', '<<< X1216'
  write(*, '(E16.6)') 99.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1217'
  write(*, '(G5.2)') -713.555d0
  print '(a)', '>>>'
  print '(a)', '<<< X1218'
  write(*, '(F9.6)') 777.1877d0
  print '(a)', '>>>'
  print '(a)', '<<< X1219'
  write(*, '(F12.9)') -9.999999d-05
  print '(a)', '>>>'
  print '(a)', '<<< X1220'
  write(*, '(E11.5E1)') -221.8206d0
  print '(a)', '>>>'
  print '(a)', '<<< X1221'
  write(*, '(F22.9)') 0.999999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1222'
  write(*, '(D18.7)') -305.20566d0
  print '(a)', '>>>'
  print '(a)', '<<< X1223'
  write(*, '(ES9.4E1)') 833.725d0
  print '(a)', '>>>'
  print '(a)', '<<< X1224'
  write(*, '(F21.9)') -3.626342903918341d-294
  print '(a)', '>>>'
  print '(a)', '<<< X1225'
  write(*, '(D8.1)') 888.51293d0
  print '(a)', '>>>'
  print '(a)', '<<< X1226'
  write(*, '(ES14.2E1)') 2.7252605635585492d-129
  print '(a)', '>>>'
  print '(a)', '<<< X1227'
  write(*, '(G9.1)') 0.0009999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1228'
  write(*, '(I3.2)') -725332868
  print '(a)', '>>>'
  print '(a)', '<<< X1229'
  write(*, '(D17.8)') 74.86d0
  print '(a)', '>>>'
  print '(a)', '<<< X1230'
  write(*, '(F2.0)') -432.7979d0
  print '(a)', '>>>'
  print '(a)', '<<< X1231'
  write(*, '(D9.2)') 4.78735d0
  print '(a)', '>>>'
  print '(a)', '<<< X1232'
  write(*, '(G15.5E1)') 273.6d0
  print '(a)', '>>>'
  print '(a)', '<<< X1233'
  write(*, '(F17.5)') -2.8783890685151343d-187
  print '(a)', '>>>'
  print '(a)', '<<< X1234'
  write(*, '(F14.7)') 76907.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1235'
  write(*, '(G16.5E3)') -7063.45d0
  print '(a)', '>>>'
  print '(a)', '<<< X1236'
  write(*, '(F9.3)') 0.00099999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1237'
  write(*, '(F11.1)') -0.0009966799042822666d0
  print '(a)', '>>>'
  print '(a)', '<<< X1238'
  write(*, '(G17.7E1)') 0.099999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1239'
  write(*, '(G11.4)') -256.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1240'
  write(*, '(2P,E17.5)') 0.09999999000000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X1241'
  write(*, '(E8.4E3)') 99999.99990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X1242'
  write(*, '(D19.8)') 0.09999999990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X1243'
  write(*, '(E14.8E1)') -277.758453d0
  print '(a)', '>>>'
  print '(a)', '<<< X1244'
  write(*, '(2P,E13.2)') 9.934301757886829d-247
  print '(a)', '>>>'
  print '(a)', '<<< X1245'
  write(*, '(I9.4)') -421398066
  print '(a)', '>>>'
  print '(a)', '<<< X1246'
  write(*, '(G15.8)') 4.90045d0
  print '(a)', '>>>'
  print '(a)', '<<< X1247'
  write(*, '(D18.9)') -140.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1248'
  write(*, '(I4.1)') 677533573
  print '(a)', '>>>'
  print '(a)', '<<< X1249'
  write(*, '(-2P,F11.5)') 7.82675d0
  print '(a)', '>>>'
  print '(a)', '<<< X1250'
  write(*, '(I7.6)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1251'
  write(*, '(F12.8)') 332.48859d0
  print '(a)', '>>>'
  print '(a)', '<<< X1252'
  write(*, '(I3)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1253'
  write(*, '(G14.5E1)') -4.895406051297369d-238
  print '(a)', '>>>'
  print '(a)', '<<< X1254'
  write(*, '(G15.7E3)') 0.009999999990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X1255'
  write(*, '(D13.2)') -1.0779877086372202d+130
  print '(a)', '>>>'
  print '(a)', '<<< X1256'
  write(*, '(ES14.9E3)') 7.036829286339234d+265
  print '(a)', '>>>'
  print '(a)', '<<< X1257'
  write(*, '(F13.9)') 4.25889220450197d-180
  print '(a)', '>>>'
  print '(a)', '<<< X1258'
  write(*, '(I11)') 59
  print '(a)', '>>>'
  print '(a)', '<<< X1259'
  write(*, '(G21.9E1)') 528.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1260'
  write(*, '(G16.8)') -887.5459d0
  print '(a)', '>>>'
  print '(a)', '<<< X1261'
  write(*, '(ES13.2)') 0.09999999990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X1262'
  write(*, '(1P,F9.2)') 0.0999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1263'
  write(*, '(I3)') 848
  print '(a)', '>>>'
  print '(a)', '<<< X1264'
  write(*, '(I3)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1265'
  write(*, '(G10.2)') 9999.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1266'
  write(*, '(-4P,E11.5)') -949.03638d0
  print '(a)', '>>>'
  print '(a)', '<<< X1267'
  write(*, '(F7.3)') 447.791d0
  print '(a)', '>>>'
  print '(a)', '<<< X1268'
  write(*, '(D14.2)') -2.09185d0
  print '(a)', '>>>'
  print '(a)', '<<< X1269'
  write(*, '(I4)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1270'
  write(*, '(ES12.5)') -70.81d0
  print '(a)', '>>>'
  print '(a)', '<<< X1271'
  write(*, '(-3P,F19.7)') 542.0988d0
  print '(a)', '>>>'
  print '(a)', '<<< X1272'
  write(*, '(F14.8)') 1.3113473830555034d-101
  print '(a)', '>>>'
  print '(a)', '<<< X1273'
  write(*, '(0P,E7.2)') -18723.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1274'
  write(*, '(ES7.2)') 61.5865d0
  print '(a)', '>>>'
  print '(a)', '<<< X1275'
  write(*, '(I6.1)') 458533494
  print '(a)', '>>>'
  print '(a)', '<<< X1276'
  write(*, '(G18.9)') 441.38409d0
  print '(a)', '>>>'
  print '(a)', '<<< X1277'
  write(*, '(F6.1)') 6.32997460087294d+172
  print '(a)', '>>>'
  print '(a)', '<<< X1278'
  write(*, '(E13.5)') 0.0241755d0
  print '(a)', '>>>'
  print '(a)', '<<< X1279'
  write(*, '(F6.2)') -1.124698148862817d-205
  print '(a)', '>>>'
  print '(a)', '<<< X1280'
  write(*, '(E4.1E1)') 834.5047d0
  print '(a)', '>>>'
  print '(a)', '<<< X1281'
  write(*, '(0P,E7.2)') 0.99999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1282'
  write(*, '(D6.1)') -7.029870262749669d-192
  print '(a)', '>>>'
  print '(a)', '<<< X1283'
  write(*, '(G10.2)') 594.2d0
  print '(a)', '>>>'
  print '(a)', '<<< X1284'
  write(*, '(-5P,E15.6)') -0.9647396338348178d0
  print '(a)', '>>>'
  print '(a)', '<<< X1285'
  write(*, '(F17.7)') 920.12022d0
  print '(a)', '>>>'
  print '(a)', '<<< X1286'
  write(*, '(I3.2)') -947
  print '(a)', '>>>'
  print '(a)', '<<< X1287'
  write(*, '(-3P,F17.9)') 0.031095d0
  print '(a)', '>>>'
  print '(a)', '<<< X1288'
  write(*, '(F10.3)') 999000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1289'
  write(*, '(I11)') -703198387
  print '(a)', '>>>'
  print '(a)', '<<< X1290'
  write(*, '(D9.3)') -814.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X1291'
  write(*, '(G13.7E3)') -9.999999990000001d-05
  print '(a)', '>>>'
  print '(a)', '<<< X1292'
  write(*, '(G11.7)') -589.919d0
  print '(a)', '>>>'
  print '(a)', '<<< X1293'
  write(*, '(G16.5)') -15.46703d0
  print '(a)', '>>>'
  print '(a)', '<<< X1294'
  write(*, '(G11.1)') 654.58075d0
  print '(a)', '>>>'
  print '(a)', '<<< X1295'
  write(*, '(F4.2)') 454.23d0
  print '(a)', '>>>'
  print '(a)', '<<< X1296'
  write(*, '(E10.6)') 836.329869d0
  print '(a)', '>>>'
  print '(a)', '<<< X1297'
  write(*, '(E15.6E1)') -833.58d0
  print '(a)', '>>>'
  print '(a)', '<<< X1298'
  write(*, '(G16.9)') 999990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1299'
  write(*, '(F10.2)') -7.92475d0
  print '(a)', '>>>'
  print '(a)', '<<< X1300'
  write(*, '(ES13.8E1)') 900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1301'
  write(*, '(E10.7E1)') 472.86d0
  print '(a)', '>>>'
  print '(a)', '<<< X1302'
  write(*, '(F10.2)') -99999990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1303'
  write(*, '(D5.1)') 6.060301931673389d-10
  print '(a)', '>>>'
  print '(a)', '<<< X1304'
  write(*, '(0P,F13.4)') -999900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1305'
  write(*, '(F21.9)') -0.099d0
  print '(a)', '>>>'
  print '(a)', '<<< X1306'
  write(*, '(G11.4)') 701.57d0
  print '(a)', '>>>'
  print '(a)', '<<< X1307'
  write(*, '(F10.2)') 9.9999d-05
  print '(a)', '>>>'
  print '(a)', '<<< X1308'
  write(*, '(-3P,F11.2)') -6.906325933271822d+300
  print '(a)', '>>>'
  print '(a)', '<<< X1309'
  write(*, '(F13.8)') 3.4039666922910473d-286
  print '(a)', '>>>'
  print '(a)', '<<< X1310'
  write(*, '(I6.2)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1311'
  write(*, '(-1P,F17.7)') -124.8d0
  print '(a)', '>>>'
  print '(a)', '<<< X1312'
  write(*, '(G12.7E3)') 737.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X1313'
  write(*, '(ES6.1E1)') 910.47948d0
  print '(a)', '>>>'
  print '(a)', '<<< X1314'
  write(*, '(G9.6E3)') 295.98699d0
  print '(a)', '>>>'
  print '(a)', '<<< X1315'
  write(*, '(E12.3E1)') -1.9675993208650833d-06
  print '(a)', '>>>'
  print '(a)', '<<< X1316'
  write(*, '(G9.3)') 25.214d0
  print '(a)', '>>>'
  print '(a)', '<<< X1317'
  write(*, '(G13.6E1)') -280.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1318'
  write(*, '(G12.5E3)') 133.223666d0
  print '(a)', '>>>'
  print '(a)', '<<< X1319'
  write(*, '(F11.8)') 0.0276465d0
  print '(a)', '>>>'
  print '(a)', '<<< X1320'
  write(*, '(D8.1)') 9.525955913346117d+122
  print '(a)', '>>>'
  print '(a)', '<<< X1321'
  write(*, '(F8.4)') -1.559264802751763d-224
  print '(a)', '>>>'
  print '(a)', '<<< X1322'
  write(*, '(G14.5E1)') -511.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1323'
  write(*, '(ES7.1E3)') -7.019804d0
  print '(a)', '>>>'
  print '(a)', '<<< X1324'
  write(*, '(G14.4)') -76.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1325'
  write(*, '(G17.6E1)') 244.15497d0
  print '(a)', '>>>'
  print '(a)', '<<< X1326'
  write(*, '(G14.4E1)') 9.999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1327'
  write(*, '(F6.3)') 63.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1328'
  write(*, '(ES8.2)') 5.587930062200386d-90
  print '(a)', '>>>'
  print '(a)', '<<< X1329'
  write(*, '(F16.2)') 831.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1330'
  write(*, '(ES17.5E1)') -7.1122908145069695d+143
  print '(a)', '>>>'
  print '(a)', '<<< X1331'
  write(*, '(1P,F4.1)') 703.903d0
  print '(a)', '>>>'
  print '(a)', '<<< X1332'
  write(*, '(ES12.8E1)') -17857.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1333'
  write(*, '(G9.3)') -1.2923074543762358d+276
  print '(a)', '>>>'
  print '(a)', '<<< X1334'
  write(*, '(E6.1E1)') -9.99d0
  print '(a)', '>>>'
  print '(a)', '<<< X1335'
  write(*, '(G4.1)') 3.4365492620229096d+28
  print '(a)', '>>>'
  print '(a)', '<<< X1336'
  write(*, '(D12.8)') -2.4709257727336766d-151
  print '(a)', '>>>'
  print '(a)', '<<< X1337'
  write(*, '(G13.9E3)') 4.611523038152235d-38
  print '(a)', '>>>'
  print '(a)', '<<< X1338'
  write(*, '(F14.2)') -217.13d0
  print '(a)', '>>>'
  print '(a)', '<<< X1339'
  write(*, '(0P,E15.6)') 767.594818d0
  print '(a)', '>>>'
  print '(a)', '<<< X1340'
  write(*, '(F10.0)') -364.2d0
  print '(a)', '>>>'
  print '(a)', '<<< X1341'
  write(*, '(F15.1)') 0.0796975d0
  print '(a)', '>>>'
  print '(a)', '<<< X1342'
  write(*, '(F19.6)') 9999990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1343'
  write(*, '(F7.4)') -929.628d0
  print '(a)', '>>>'
  print '(a)', '<<< X1344'
  write(*, '(F3.1)') 524.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1345'
  write(*, '(-3P,F3.1)') -829.95811d0
  print '(a)', '>>>'
  print '(a)', '<<< X1346'
  write(*, '(E13.7)') 57.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X1347'
  write(*, '(G11.7)') 6.639709301883552d+73
  print '(a)', '>>>'
  print '(a)', '<<< X1348'
  write(*, '(D10.3)') 9758.55d0
  print '(a)', '>>>'
  print '(a)', '<<< X1349'
  write(*, '(F3.0)') 271.18809d0
  print '(a)', '>>>'
  print '(a)', '<<< X1350'
  write(*, '(D16.6)') -468.575d0
  print '(a)', '>>>'
  print '(a)', '<<< X1351'
  write(*, '(G10.5E1)') 7.99932573108559d-254
  print '(a)', '>>>'
  print '(a)', '<<< X1352'
  write(*, '(ES15.4)') -510.45608d0
  print '(a)', '>>>'
  print '(a)', '<<< X1353'
  write(*, '(E8.3E1)') -8.8193756d-317
  print '(a)', '>>>'
  print '(a)', '<<< X1354'
  write(*, '(D7.4)') -780.578d0
  print '(a)', '>>>'
  print '(a)', '<<< X1355'
  write(*, '(F8.4)') 872.77975d0
  print '(a)', '>>>'
  print '(a)', '<<< X1356'
  write(*, '(F16.9)') 6.299579662317494d+18
  print '(a)', '>>>'
  print '(a)', '<<< X1357'
  write(*, '(D8.3)') -2.3101266374021124d-241
  print '(a)', '>>>'
  print '(a)', '<<< X1358'
  write(*, '(F18.4)') 78.4725d0
  print '(a)', '>>>'
  print '(a)', '<<< X1359'
  write(*, '(E14.5)') 947.16d0
  print '(a)', '>>>'
  print '(a)', '<<< X1360'
  write(*, '(F9.6)') 9990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1361'
  write(*, '(1P,E21.9)') -9990000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1362'
  write(*, '(6P,E15.5)') 761.29978d0
  print '(a)', '>>>'
  print '(a)', '<<< X1363'
  write(*, '(I4)') -766547245
  print '(a)', '>>>'
  print '(a)', '<<< X1364'
  write(*, '(F11.9)') -99.9999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1365'
  write(*, '(G13.8)') -999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1366'
  write(*, '(ES8.5E3)') 99000000.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1367'
  write(*, '(F15.7)') -9.9999999d-05
  print '(a)', '>>>'
  print '(a)', '<<< X1368'
  write(*, '(-3P,F13.6)') 656.19096d0
  print '(a)', '>>>'
  print '(a)', '<<< X1369'
  write(*, '(I10)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1370'
  write(*, '(G13.7E3)') 8.784542572828817d+131
  print '(a)', '>>>'
  print '(a)', '<<< X1371'
  write(*, '(F13.2)') 99999.999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1372'
  write(*, '(F16.5)') 282.168828d0
  print '(a)', '>>>'
  print '(a)', '<<< X1373'
  write(*, '(D12.8)') 99999.99990000001d0
  print '(a)', '>>>'
  print '(a)', '<<< X1374'
  write(*, '(I10)') 258
  print '(a)', '>>>'
  print '(a)', '<<< X1375'
  write(*, '(F13.6)') 99.99999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1376'
  write(*, '(F17.3)') 248.804d0
  print '(a)', '>>>'
  print '(a)', '<<< X1377'
  write(*, '(ES13.9E3)') 97876.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1378'
  write(*, '(G13.1)') 5.915579396818373d+113
  print '(a)', '>>>'
  print '(a)', '<<< X1379'
  write(*, '(E14.5E1)') 350.84d0
  print '(a)', '>>>'
  print '(a)', '<<< X1380'
  write(*, '(10P,E21.9)') 0.099999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1381'
  write(*, '(F9.8)') -871.72d0
  print '(a)', '>>>'
  print '(a)', '<<< X1382'
  write(*, '(ES13.9E3)') -296.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1383'
  write(*, '(G17.9)') -9.9d-06
  print '(a)', '>>>'
  print '(a)', '<<< X1384'
  write(*, '(G14.4)') -553.691823d0
  print '(a)', '>>>'
  print '(a)', '<<< X1385'
  write(*, '(ES5.1)') 569.7d0
  print '(a)', '>>>'
  print '(a)', '<<< X1386'
  write(*, '(E5.1)') 6.698867213046311d+305
  print '(a)', '>>>'
  print '(a)', '<<< X1387'
  write(*, '(2P,E9.2)') 4.822673553527554d+93
  print '(a)', '>>>'
  print '(a)', '<<< X1388'
  write(*, '(G12.6E1)') -587.792153d0
  print '(a)', '>>>'
  print '(a)', '<<< X1389'
  write(*, '(D18.7)') 53284.5d0
  print '(a)', '>>>'
  print '(a)', '<<< X1390'
  write(*, '(-1P,E17.8)') 4.721668609205348d+230
  print '(a)', '>>>'
  print '(a)', '<<< X1391'
  write(*, '(5P,E15.5)') 1.2274672809717613d-210
  print '(a)', '>>>'
  print '(a)', '<<< X1392'
  write(*, '(F19.6)') -4.470508326807756d-241
  print '(a)', '>>>'
  print '(a)', '<<< X1393'
  write(*, '(G4.1E3)') 9023.15d0
  print '(a)', '>>>'
  print '(a)', '<<< X1394'
  write(*, '(F8.5)') 8783276918867595.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1395'
  write(*, '(F5.2)') -8.006906199841325d-193
  print '(a)', '>>>'
  print '(a)', '<<< X1396'
  write(*, '(3P,F9.0)') 0.009999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1397'
  write(*, '(F11.7)') 785.83063d0
  print '(a)', '>>>'
  print '(a)', '<<< X1398'
  write(*, '(I1)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1399'
  write(*, '(F13.2)') -0.009999999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1400'
  write(*, '(G7.4E1)') 99999.9d0
  print '(a)', '>>>'
  print '(a)', '<<< X1401'
  write(*, '(G13.3E1)') -394.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1402'
  write(*, '(-3P,F13.0)') 73.6715d0
  print '(a)', '>>>'
  print '(a)', '<<< X1403'
  write(*, '(E12.2E1)') -6.362642971286243d+264
  print '(a)', '>>>'
  print '(a)', '<<< X1404'
  write(*, '(G9.5E3)') 8.090117414323239d-153
  print '(a)', '>>>'
  print '(a)', '<<< X1405'
  write(*, '(F9.7)') 856.609d0
  print '(a)', '>>>'
  print '(a)', '<<< X1406'
  write(*, '(G13.4)') 0.99999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1407'
  write(*, '(3P,F10.2)') 1906.45d0
  print '(a)', '>>>'
  print '(a)', '<<< X1408'
  write(*, '(ES14.8)') -5.531538240823808d+266
  print '(a)', '>>>'
  print '(a)', '<<< X1409'
  write(*, '(2P,F14.5)') -1.3031741530047537d+140
  print '(a)', '>>>'
  print '(a)', '<<< X1410'
  write(*, '(-1P,E11.2)') 0.140705d0
  print '(a)', '>>>'
  print '(a)', '<<< X1411'
  write(*, '(3P,F20.7)') -9.787440142940444d-25
  print '(a)', '>>>'
  print '(a)', '<<< X1412'
  write(*, '(3P,E8.2)') 0.0937445d0
  print '(a)', '>>>'
  print '(a)', '<<< X1413'
  write(*, '(F22.9)') 9.999999900000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X1414'
  write(*, '(G9.3E3)') -532.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1415'
  write(*, '(F9.2)') -8.977668170465487d+155
  print '(a)', '>>>'
  print '(a)', '<<< X1416'
  write(*, '(F15.6)') 0.0232205d0
  print '(a)', '>>>'
  print '(a)', '<<< X1417'
  write(*, '(E12.9E3)') 47.045d0
  print '(a)', '>>>'
  print '(a)', '<<< X1418'
  write(*, '(F6.2)') -0.993655d0
  print '(a)', '>>>'
  print '(a)', '<<< X1419'
  write(*, '(I10)') 819
  print '(a)', '>>>'
  print '(a)', '<<< X1420'
  write(*, '(G10.1E1)') 9.999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X1421'
  write(*, '(F13.3)') 2.05955d0
  print '(a)', '>>>'
  print '(a)', '<<< X1422'
  write(*, '(ES10.1E3)') 8.920854967691516d-51
  print '(a)', '>>>'
  print '(a)', '<<< X1423'
  write(*, '(I11.6)') 789
  print '(a)', '>>>'
  print '(a)', '<<< X1424'
  write(*, '(G15.9E1)') -999999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1425'
  write(*, '(G10.1)') 439.442174d0
  print '(a)', '>>>'
  print '(a)', '<<< X1426'
  write(*, '(D13.8)') -9999.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1427'
  write(*, '(ES19.8E1)') -999990.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1428'
  write(*, '(F1.0)') 85.6645d0
  print '(a)', '>>>'
  print '(a)', '<<< X1429'
  write(*, '(F9.3)') 0.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1430'
  write(*, '(D9.1)') -826.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1431'
  write(*, '(G11.2E3)') 545.05d0
  print '(a)', '>>>'
  print '(a)', '<<< X1432'
  write(*, '(F6.3)') 0.00999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1433'
  write(*, '(I5.0)') 766882445
  print '(a)', '>>>'
  print '(a)', '<<< X1434'
  write(*, '(E16.5E1)') 476.3696d0
  print '(a)', '>>>'
  print '(a)', '<<< X1435'
  write(*, '(G10.7E1)') -416.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X1436'
  write(*, '(F12.2)') 0.849915d0
  print '(a)', '>>>'
  print '(a)', '<<< X1437'
  write(*, '(E17.7E3)') 99.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1438'
  write(*, '(F16.3)') -2.793653283852267d+68
  print '(a)', '>>>'
  print '(a)', '<<< X1439'
  write(*, '(-3P,E16.8)') 211.57909d0
  print '(a)', '>>>'
  print '(a)', '<<< X1440'
  write(*, '(F14.4)') 9.696356632350646d+267
  print '(a)', '>>>'
  print '(a)', '<<< X1441'
  write(*, '(-3P,F16.2)') 323.92d0
  print '(a)', '>>>'
  print '(a)', '<<< X1442'
  write(*, '(D12.5)') -125.993071d0
  print '(a)', '>>>'
  print '(a)', '<<< X1443'
  write(*, '(I8)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1444'
  write(*, '(0P,E10.2)') -9.006311687215218d-262
  print '(a)', '>>>'
  print '(a)', '<<< X1445'
  write(*, '(E15.7E1)') 6.234940793835294d+154
  print '(a)', '>>>'
  print '(a)', '<<< X1446'
  write(*, '(ES7.3E1)') 85.5495d0
  print '(a)', '>>>'
  print '(a)', '<<< X1447'
  write(*, '(I6.2)') -352
  print '(a)', '>>>'
  print '(a)', '<<< X1448'
  write(*, '(G17.7E3)') 7.76795d0
  print '(a)', '>>>'
  print '(a)', '<<< X1449'
  write(*, '(G18.6)') 58.7685d0
  print '(a)', '>>>'
  print '(a)', '<<< X1450'
  write(*, '(F10.9)') 84.1625d0
  print '(a)', '>>>'
  print '(a)', '<<< X1451'
  write(*, '(F19.7)') 9.9d-06
  print '(a)', '>>>'
  print '(a)', '<<< X1452'
  write(*, '(F9.4)') -312.306d0
  print '(a)', '>>>'
  print '(a)', '<<< X1453'
  write(*, '(-1P,E10.2)') 272.245d0
  print '(a)', '>>>'
  print '(a)', '<<< X1454'
  write(*, '(D12.7)') -99999900.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1455'
  write(*, '(I3.0)') -394500838
  print '(a)', '>>>'
  print '(a)', '<<< X1456'
  write(*, '(F2.0)') 9.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1457'
  write(*, '(I7)') 252
  print '(a)', '>>>'
  print '(a)', '<<< X1458'
  write(*, '(G7.3E1)') 579.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1459'
  write(*, '(F10.9)') -9.99999d-06
  print '(a)', '>>>'
  print '(a)', '<<< X1460'
  write(*, '(ES11.5)') 185.03005d0
  print '(a)', '>>>'
  print '(a)', '<<< X1461'
  write(*, '(F16.8)') -483.711167d0
  print '(a)', '>>>'
  print '(a)', '<<< X1462'
  write(*, '(F7.3)') 6.668742340936846d-195
  print '(a)', '>>>'
  print '(a)', '<<< X1463'
  write(*, '(-2P,F9.5)') 700.465d0
  print '(a)', '>>>'
  print '(a)', '<<< X1464'
  write(*, '(D11.7)') -6.696750875774191d+218
  print '(a)', '>>>'
  print '(a)', '<<< X1465'
  write(*, '(G8.1E1)') -839.1d0
  print '(a)', '>>>'
  print '(a)', '<<< X1466'
  write(*, '(G5.1)') 0.0099999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1467'
  write(*, '(F18.4)') 70.2d0
  print '(a)', '>>>'
  print '(a)', '<<< X1468'
  write(*, '(1P,F16.3)') -779.82522d0
  print '(a)', '>>>'
  print '(a)', '<<< X1469'
  write(*, '(ES17.5E3)') -576.09d0
  print '(a)', '>>>'
  print '(a)', '<<< X1470'
  write(*, '(F19.5)') 1.9831739029284767d-183
  print '(a)', '>>>'
  print '(a)', '<<< X1471'
  write(*, '(-2P,F16.4)') 0.00099d0
  print '(a)', '>>>'
  print '(a)', '<<< X1472'
  write(*, '(F8.5)') -707.9699d0
  print '(a)', '>>>'
  print '(a)', '<<< X1473'
  write(*, '(G7.1)') -9.999999899999999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1474'
  write(*, '(D14.8)') -565.477513d0
  print '(a)', '>>>'
  print '(a)', '<<< X1475'
  write(*, '(E10.2E1)') -8.644655123174141d-116
  print '(a)', '>>>'
  print '(a)', '<<< X1476'
  write(*, '(2P,E15.8)') -9.9999999d-05
  print '(a)', '>>>'
  print '(a)', '<<< X1477'
  write(*, '(E12.5E3)') -241.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1478'
  write(*, '(ES9.2)') 6097.55d0
  print '(a)', '>>>'
  print '(a)', '<<< X1479'
  write(*, '(D18.9)') 440.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1480'
  write(*, '(D9.6)') 4.1198654168562186d+223
  print '(a)', '>>>'
  print '(a)', '<<< X1481'
  write(*, '(I4)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1482'
  write(*, '(G12.1)') 0.9999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1483'
  write(*, '(I10.4)') 0
  print '(a)', '>>>'
  print '(a)', '<<< X1484'
  write(*, '(I5)') -770
  print '(a)', '>>>'
  print '(a)', '<<< X1485'
  write(*, '(-1P,F13.4)') 102.9589d0
  print '(a)', '>>>'
  print '(a)', '<<< X1486'
  write(*, '(E6.1)') 4.1401842309550397d+266
  print '(a)', '>>>'
  print '(a)', '<<< X1487'
  write(*, '(G12.3E3)') 0.099999d0
  print '(a)', '>>>'
  print '(a)', '<<< X1488'
  write(*, '(I10.4)') 447340480
  print '(a)', '>>>'
  print '(a)', '<<< X1489'
  write(*, '(-3P,F5.1)') 399.026583d0
  print '(a)', '>>>'
  print '(a)', '<<< X1490'
  write(*, '(ES10.3E1)') 55.68538d0
  print '(a)', '>>>'
  print '(a)', '<<< X1491'
  write(*, '(D15.4)') 6.776913703569096d+166
  print '(a)', '>>>'
  print '(a)', '<<< X1492'
  write(*, '(-1P,E9.2)') 368.45d0
  print '(a)', '>>>'
  print '(a)', '<<< X1493'
  write(*, '(8P,E20.9)') -975.981d0
  print '(a)', '>>>'
  print '(a)', '<<< X1494'
  write(*, '(G10.7E1)') -9.999999990000001d-06
  print '(a)', '>>>'
  print '(a)', '<<< X1495'
  write(*, '(G12.4E1)') 0.00099d0
  print '(a)', '>>>'
  print '(a)', '<<< X1496'
  write(*, '(G12.1)') -516.3d0
  print '(a)', '>>>'
  print '(a)', '<<< X1497'
  write(*, '(F16.9)') 517.0d0
  print '(a)', '>>>'
  print '(a)', '<<< X1498'
  write(*, '(G15.4)') -156.0092d0
  print '(a)', '>>>'
  print '(a)', '<<< X1499'
  write(*, '(E20.8E1)') -7.806789662146021d+50
  print '(a)', '>>>'
  print '(a)', '<<< X1500'
  write(*, '(E18.8)') -9999990.0d0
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
