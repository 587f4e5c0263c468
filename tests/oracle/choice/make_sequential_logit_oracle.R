# Reference values of the sequential logit (SEQL): MASS housing expanded to one row per
# household (1681 rows), the satisfaction Sat coded 0 (Low), 1 (Medium), 2 (High), on dummies
# of influence (medium, high), type (apartment, atrium, terrace) and contact (high).
# Run: Rscript make_sequential_logit_oracle.R > sequential_logit_reference.txt
# Writes housing_expanded.csv. The model: P(y >= h | y >= h-1) = Lambda(b_h'x), each stage its
# own coefficients: VGAM::vglm(cratio(parallel = FALSE)), whose eta_j = logit P(Y > j | Y >= j).
suppressMessages({ library(MASS); library(VGAM) })
out <- function(key, v) cat(key, formatC(v, digits = 15, format = "g"), "\n")
cat("# made by tests/oracle/choice/make_sequential_logit_oracle.R with", R.version.string, "\n")
here <- dirname(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))
h <- housing[rep(seq_len(nrow(housing)), housing$Freq), ]
d <- data.frame(SAT = as.integer(h$Sat) - 1,
                INFLM = as.numeric(h$Infl == "Medium"), INFLH = as.numeric(h$Infl == "High"),
                APART = as.numeric(h$Type == "Apartment"), ATRIUM = as.numeric(h$Type == "Atrium"),
                TERRACE = as.numeric(h$Type == "Terrace"), CONT = as.numeric(h$Cont == "High"))
write.csv(d, file.path(here, "housing_expanded.csv"))
f <- vglm(ordered(SAT) ~ INFLM + INFLH + APART + ATRIUM + TERRACE + CONT,
          cratio(parallel = FALSE), data = d, control = vglm.control(epsilon = 1e-14))
cf <- coef(f)
# VGAM orders the coefficients by term (intercepts 1, 2, then each variable for stages 1, 2);
# the engine orders them by stage (block h: one, then the variables).
K <- 7
ord <- c(sapply(1:2, function(h) c(h, 2 + (0:5) * 2 + h)))
out("seq.b", cf[ord])
out("seq.se", sqrt(diag(vcov(f)))[ord])
out("seq.logl", logLik(f))
# The engine's covariance is the inverse of the exact (observed) Hessian: per stage, that of
# glm on the observations that reach it (VGAM's is the expected information).
s1 <- glm(I(SAT >= 1) ~ INFLM + INFLH + APART + ATRIUM + TERRACE + CONT, binomial, data = d,
          control = glm.control(epsilon = 1e-14))
s2 <- glm(I(SAT >= 2) ~ INFLM + INFLH + APART + ATRIUM + TERRACE + CONT, binomial,
          data = d[d$SAT >= 1, ], control = glm.control(epsilon = 1e-14))
out("seq.glm.b", c(coef(s1), coef(s2)))
out("seq.glm.se", sqrt(c(diag(vcov(s1)), diag(vcov(s2)))))
p <- fitted(f)
out("seq.p0.head", p[1:10, 1])
out("seq.p2.head", p[1:10, 3])
out("seq.pmean", colMeans(p))
# PARTIALS after SEQL: the average over the rows of E[y | cont = 1] - E[y | cont = 0],
# E[y] = P(y >= 1) + P(y >= 2) = L1 + L1 L2 (the engine orders b by stage).
b <- cf[ord]
ey <- function(X) { l1 <- plogis(drop(X %*% b[1:7])); l2 <- plogis(drop(X %*% b[8:14]))
  l1 + l1 * l2 }
X <- cbind(1, as.matrix(d[, c("INFLM", "INFLH", "APART", "ATRIUM", "TERRACE", "CONT")]))
X1 <- X; X1[, 7] <- 1; X0 <- X; X0[, 7] <- 0
out("seq.ape.cont", mean(ey(X1) - ey(X0)))
n <- table(d$SAT)
out("seq.logl0", sum(n * log(n / sum(n))))
